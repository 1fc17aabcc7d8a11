# The web stream reader and the URL check (ovra_http).
lorvane_audio_test(reader_headers_test ${CMAKE_CURRENT_LIST_DIR}/reader_headers_test.cpp
                   LIBS ovra_http)
lorvane_audio_test(reader_offline_test ${CMAKE_CURRENT_LIST_DIR}/reader_offline_test.cpp
                   LIBS ovra_http)
lorvane_audio_test(reader_stream_test ${CMAKE_CURRENT_LIST_DIR}/reader_stream_test.cpp
                   LIBS ovra_http TIMEOUT 180)
lorvane_audio_test(urlcheck_test ${CMAKE_CURRENT_LIST_DIR}/urlcheck_test.cpp LIBS ovra_http)
