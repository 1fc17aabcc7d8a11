# The window as its users meet it: the transport on a real X server, the Start road with
# impatient clicks and choices, a stream that ends by itself, slow station pictures.
lorvane_player_test(transport_xvfb_test ${CMAKE_CURRENT_LIST_DIR}/transport_xvfb_test.cpp
                    LIBS lorvane_playback_test_support TIMEOUT 150 LABELS realtime)
lorvane_player_test(stream_end_test ${CMAKE_CURRENT_LIST_DIR}/stream_end_test.cpp
                    LIBS lorvane_playback_test_support TIMEOUT 90 LABELS realtime)
lorvane_player_test(picture_deadline_test ${CMAKE_CURRENT_LIST_DIR}/picture_deadline_test.cpp
                    LIBS lorvane_playback_test_support TIMEOUT 120 LABELS realtime)
