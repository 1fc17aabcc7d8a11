# The window's rules that need no widget (lorvane_rules).
lorvane_player_test(panel_text_test ${CMAKE_CURRENT_LIST_DIR}/panel_text_test.cpp
                    LIBS lorvane_rules TIMEOUT 30)
lorvane_player_test(m3u_test ${CMAKE_CURRENT_LIST_DIR}/m3u_test.cpp LIBS lorvane_rules TIMEOUT 60)
lorvane_player_test(reachability_test ${CMAKE_CURRENT_LIST_DIR}/reachability_test.cpp
                    LIBS lorvane_rules TIMEOUT 60)
lorvane_player_test(browser_test ${CMAKE_CURRENT_LIST_DIR}/browser_test.cpp
                    LIBS lorvane_rules TIMEOUT 60)
lorvane_player_test(picture_fetch_test ${CMAKE_CURRENT_LIST_DIR}/picture_fetch_test.cpp
                    LIBS lorvane_rules TIMEOUT 90)
