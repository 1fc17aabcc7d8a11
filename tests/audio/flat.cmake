# The procedural interface (ovra_flat, with the whole engine behind it).
lorvane_audio_test(flat_guard_test ${CMAKE_CURRENT_LIST_DIR}/flat_guard_test.cpp LIBS ovra)
# These need the test environment (scripts/test-env/start.sh), and play in real time.
lorvane_audio_test(flat_players_test ${CMAKE_CURRENT_LIST_DIR}/flat_players_test.cpp LIBS ovra
                   REALTIME)
lorvane_audio_test(flat_plugins_e2e_test ${CMAKE_CURRENT_LIST_DIR}/flat_plugins_e2e_test.cpp
                   LIBS ovra REALTIME)
lorvane_audio_test(flat_shutdown_test ${CMAKE_CURRENT_LIST_DIR}/flat_shutdown_test.cpp LIBS ovra
                   REALTIME)
lorvane_audio_test(flat_devices_test ${CMAKE_CURRENT_LIST_DIR}/flat_devices_test.cpp LIBS ovra
                   REALTIME)
