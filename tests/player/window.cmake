# The window itself: its form, start-up, saved state, reachability check and about links.
lorvane_player_test(window_form_test ${CMAKE_CURRENT_LIST_DIR}/window_form_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 60)
lorvane_player_test(window_state_test ${CMAKE_CURRENT_LIST_DIR}/window_state_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 60)
lorvane_player_test(window_startup_test ${CMAKE_CURRENT_LIST_DIR}/window_startup_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 120)
# The real program, and a PortAudio that cannot start to shadow the system's.
target_compile_definitions(window_startup_test PRIVATE
    LORVANE_FAILING_PORTAUDIO="$<TARGET_FILE:lorvane_test_failing_portaudio>")
add_dependencies(window_startup_test lorvane lorvane_test_failing_portaudio)
lorvane_player_test(window_connection_test ${CMAKE_CURRENT_LIST_DIR}/window_connection_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 120)
# Played through the window into capture sinks: in real time.
lorvane_player_test(window_play_test ${CMAKE_CURRENT_LIST_DIR}/window_play_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 90 LABELS realtime)
# The real program on Xvfb.
lorvane_player_test(window_xvfb_test ${CMAKE_CURRENT_LIST_DIR}/window_xvfb_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 90)
add_dependencies(window_xvfb_test lorvane)
# The real program on Xvfb from one session to the next, playing into capture sinks.
lorvane_player_test(session_xvfb_test ${CMAKE_CURRENT_LIST_DIR}/session_xvfb_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 120 LABELS realtime)
add_dependencies(session_xvfb_test lorvane)
