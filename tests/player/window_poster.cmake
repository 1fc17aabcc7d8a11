# Loop procedures posted from worker threads reach the window in order, guarded, never a
# window that is gone.
lorvane_player_test(window_poster_test ${CMAKE_CURRENT_LIST_DIR}/window_poster_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 60)
