# Finishing the window: the URL history and the playlist grid, M3U files, the colour styles
# and the scaling, and the output device menu.
lorvane_player_test(lists_history_test ${CMAKE_CURRENT_LIST_DIR}/lists_history_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 60)
lorvane_player_test(lists_grid_test ${CMAKE_CURRENT_LIST_DIR}/lists_grid_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 60)
lorvane_player_test(lists_select_play_test ${CMAKE_CURRENT_LIST_DIR}/lists_select_play_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 90 LABELS realtime)
lorvane_player_test(styles_test ${CMAKE_CURRENT_LIST_DIR}/styles_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 60)
lorvane_player_test(styles_scaling_test ${CMAKE_CURRENT_LIST_DIR}/styles_scaling_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 90)
lorvane_player_test(styles_xvfb_test ${CMAKE_CURRENT_LIST_DIR}/styles_xvfb_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 90)
lorvane_player_test(m3u_window_test ${CMAKE_CURRENT_LIST_DIR}/m3u_window_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 90)
lorvane_player_test(devices_menu_test ${CMAKE_CURRENT_LIST_DIR}/devices_menu_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 60)
lorvane_player_test(devices_play_test ${CMAKE_CURRENT_LIST_DIR}/devices_play_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 90 LABELS realtime)
