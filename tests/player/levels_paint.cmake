# How the level bars and the wave strip are painted, offscreen, against goldens.
lorvane_player_test(levels_paint_test ${CMAKE_CURRENT_LIST_DIR}/levels_paint_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 60)
