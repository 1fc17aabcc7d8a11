# The player engine: control and pause gate, the player loop, the web input (ovra_engine).
lorvane_audio_test(engine_offline_test ${CMAKE_CURRENT_LIST_DIR}/engine_offline_test.cpp
                   LIBS ovra_engine)
# End to end on the test environment (scripts/test-env/start.sh): Icecast, nginx, PulseAudio;
# the play and lifecycle cases play in real time into capture sinks.
lorvane_audio_test(engine_play_test ${CMAKE_CURRENT_LIST_DIR}/engine_play_test.cpp
                   LIBS ovra_engine TIMEOUT 120 REALTIME)
lorvane_audio_test(engine_lifecycle_test ${CMAKE_CURRENT_LIST_DIR}/engine_lifecycle_test.cpp
                   LIBS ovra_engine TIMEOUT 180 REALTIME)
lorvane_audio_test(engine_bad_input_test ${CMAKE_CURRENT_LIST_DIR}/engine_bad_input_test.cpp
                   LIBS ovra_engine TIMEOUT 120)
# Stand-in libraries (bindings.cmake) refuse the calls no real library refuses here.
lorvane_audio_test(engine_refusals_test ${CMAKE_CURRENT_LIST_DIR}/engine_refusals_test.cpp
                   LIBS ovra_engine)
target_compile_definitions(engine_refusals_test PRIVATE
    LORVANE_REFUSING_MPG123="$<TARGET_FILE:lorvane_test_refusing_mpg123>"
    LORVANE_UNSTARTABLE_PORTAUDIO="$<TARGET_FILE:lorvane_test_unstartable_portaudio>")
add_dependencies(engine_refusals_test lorvane_test_refusing_mpg123
                 lorvane_test_unstartable_portaudio)
lorvane_audio_test(engine_play_state_test ${CMAKE_CURRENT_LIST_DIR}/engine_play_state_test.cpp
                   LIBS ovra_engine)
