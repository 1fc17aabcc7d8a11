# The test environment itself: its servers, sinks, fixtures and analysis helpers.
lorvane_audio_test(environment_test ${CMAKE_CURRENT_LIST_DIR}/environment_test.cpp
                   LIBS ovra_platform CURL::libcurl)
