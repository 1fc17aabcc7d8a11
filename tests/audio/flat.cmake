# The procedural interface (ovra_flat, with the whole engine behind it).
lorvane_audio_test(flat_guard_test ${CMAKE_CURRENT_LIST_DIR}/flat_guard_test.cpp LIBS ovra)
