# The window itself: its form, start-up, saved state, reachability check and about links.
lorvane_player_test(window_form_test ${CMAKE_CURRENT_LIST_DIR}/window_form_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 60)
lorvane_player_test(window_state_test ${CMAKE_CURRENT_LIST_DIR}/window_state_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 60)
