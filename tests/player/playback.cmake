# Playing from the window: transport, station info and picture, meters and wave, tempo and
# pitch, against the loopback Icecast and capture sinks.
add_library(lorvane_playback_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/playback_support.cpp)
target_include_directories(lorvane_playback_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(lorvane_playback_test_support PUBLIC lorvane_player_test_support)

lorvane_player_test(playback_test ${CMAKE_CURRENT_LIST_DIR}/playback_test.cpp
                    LIBS lorvane_playback_test_support TIMEOUT 90 LABELS realtime)
lorvane_player_test(playback_failures_test ${CMAKE_CURRENT_LIST_DIR}/playback_failures_test.cpp
                    LIBS lorvane_playback_test_support TIMEOUT 90 LABELS realtime)
lorvane_player_test(info_test ${CMAKE_CURRENT_LIST_DIR}/info_test.cpp
                    LIBS lorvane_playback_test_support TIMEOUT 90 LABELS realtime)
lorvane_player_test(levels_layout_test ${CMAKE_CURRENT_LIST_DIR}/levels_layout_test.cpp
                    LIBS lorvane_player_test_support TIMEOUT 60)
lorvane_player_test(levels_test ${CMAKE_CURRENT_LIST_DIR}/levels_test.cpp
                    LIBS lorvane_playback_test_support TIMEOUT 60 LABELS realtime)
lorvane_player_test(tempo_test ${CMAKE_CURRENT_LIST_DIR}/tempo_test.cpp
                    LIBS lorvane_playback_test_support TIMEOUT 60 LABELS realtime)
lorvane_player_test(playback_screens_test ${CMAKE_CURRENT_LIST_DIR}/playback_screens_test.cpp
                    LIBS lorvane_playback_test_support TIMEOUT 90 LABELS realtime)
