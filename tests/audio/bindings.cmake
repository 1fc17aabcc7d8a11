# The library bindings, the loader and the device table.

# Small libraries of the tests' own: one that is none of the outside libraries (and
# changes the floating-point state when it loads), a PortAudio and an mpg123 whose
# initialisations fail.
add_library(lorvane_test_partial_library SHARED
            ${CMAKE_CURRENT_LIST_DIR}/fixture_libraries/partial_library.cpp)
add_library(lorvane_test_failing_portaudio SHARED
            ${CMAKE_CURRENT_LIST_DIR}/fixture_libraries/failing_portaudio.cpp)
add_library(lorvane_test_failing_mpg123 SHARED
            ${CMAKE_CURRENT_LIST_DIR}/fixture_libraries/failing_mpg123.cpp)
# And an mpg123 that refuses a chosen call of the web input's set-up, and a PortAudio whose
# streams open but never start, for the engine's checks of those results.
add_library(lorvane_test_refusing_mpg123 SHARED
            ${CMAKE_CURRENT_LIST_DIR}/fixture_libraries/refusing_mpg123.cpp)
add_library(lorvane_test_unstartable_portaudio SHARED
            ${CMAKE_CURRENT_LIST_DIR}/fixture_libraries/unstartable_portaudio.cpp)
set(LORVANE_TEST_LIBRARY_DEFINITIONS
    LORVANE_PARTIAL_LIBRARY="$<TARGET_FILE:lorvane_test_partial_library>"
    LORVANE_FAILING_PORTAUDIO="$<TARGET_FILE:lorvane_test_failing_portaudio>"
    LORVANE_FAILING_MPG123="$<TARGET_FILE:lorvane_test_failing_mpg123>")

lorvane_audio_test(bindings_test ${CMAKE_CURRENT_LIST_DIR}/bindings_test.cpp
                   LIBS ovra_bindings)
lorvane_audio_test(loader_test ${CMAKE_CURRENT_LIST_DIR}/loader_test.cpp LIBS ovra_loader)
lorvane_audio_test(devices_test ${CMAKE_CURRENT_LIST_DIR}/devices_test.cpp LIBS ovra_loader)
foreach(test bindings_test loader_test devices_test)
    target_compile_definitions(${test} PRIVATE ${LORVANE_TEST_LIBRARY_DEFINITIONS})
    add_dependencies(${test} lorvane_test_partial_library lorvane_test_failing_portaudio
                     lorvane_test_failing_mpg123)
endforeach()
