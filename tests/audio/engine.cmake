# The player engine: control and pause gate, the player loop, the web input (ovra).
lorvane_audio_test(engine_offline_test ${CMAKE_CURRENT_LIST_DIR}/engine_offline_test.cpp
                   LIBS ovra)
