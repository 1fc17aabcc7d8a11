# The device and WAV outputs, the gain stage and the SoundTouch plugins (ovra_engine).
lorvane_audio_test(outputs_offline_test
                   ${CMAKE_CURRENT_LIST_DIR}/outputs_gain_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/outputs_wave_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/outputs_plugins_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/outputs_one_pass_test.cpp
                   LIBS ovra_engine)
# Needs the test environment's PulseAudio (scripts/test-env/start.sh).
lorvane_audio_test(outputs_device_test ${CMAKE_CURRENT_LIST_DIR}/outputs_device_test.cpp
                   LIBS ovra_engine)
