#pragma once
// SoundTouch's C interface (tempo/pitch processing and the beat detector), opened at run
// time: its entry points, its library handle and reference count.
//
// Threads: SoundTouchLoad and SoundTouchUnload run on the GUI thread only, before any player
// thread exists. The slots are written by a load and read by any thread while the library is
// loaded. While the library is loaded, every slot of
// LORVANE_SOUNDTOUCH_CALLED_ENTRY_POINTS is set; any other slot may be null (the library did not
// export the name): check it before calling it.

#include <cstdint>
#include <string>

#include <SoundTouchDLL.h>

#include "bindings/library_handle.h"

// Every SoundTouch name resolved at load, in the order of resolution
// (soundtouch_createInstance first: without it the library is not taken).
#define LORVANE_SOUNDTOUCH_ENTRY_POINTS(X)                                                         \
    X(soundtouch_createInstance)                                                                   \
    X(soundtouch_clear)                                                                            \
    X(soundtouch_destroyInstance)                                                                  \
    X(soundtouch_flush)                                                                            \
    X(soundtouch_getSetting)                                                                       \
    X(soundtouch_getVersionId)                                                                     \
    X(soundtouch_getVersionString2)                                                                \
    X(soundtouch_getVersionString)                                                                 \
    X(soundtouch_isEmpty)                                                                          \
    X(soundtouch_numSamples)                                                                       \
    X(soundtouch_numUnprocessedSamples)                                                            \
    X(soundtouch_putSamples)                                                                       \
    X(soundtouch_receiveSamples)                                                                   \
    X(soundtouch_setChannels)                                                                      \
    X(soundtouch_setPitch)                                                                         \
    X(soundtouch_setPitchOctaves)                                                                  \
    X(soundtouch_setPitchSemiTones)                                                                \
    X(soundtouch_setRate)                                                                          \
    X(soundtouch_setRateChange)                                                                    \
    X(soundtouch_setSampleRate)                                                                    \
    X(soundtouch_setSetting)                                                                       \
    X(soundtouch_setTempo)                                                                         \
    X(soundtouch_setTempoChange)                                                                   \
    X(bpm_createInstance)                                                                          \
    X(bpm_destroyInstance)                                                                         \
    X(bpm_getBpm)                                                                                  \
    X(bpm_putSamples)

// The entry points the system calls. A library that lacks one of them is closed again and
// the load fails, so these slots are set whenever the library is loaded.
#define LORVANE_SOUNDTOUCH_CALLED_ENTRY_POINTS(X)                                                  \
    X(soundtouch_createInstance)                                                                   \
    X(soundtouch_destroyInstance)                                                                  \
    X(soundtouch_setSampleRate)                                                                    \
    X(soundtouch_setChannels)                                                                      \
    X(soundtouch_setRate)                                                                          \
    X(soundtouch_setTempo)                                                                         \
    X(soundtouch_clear)                                                                            \
    X(soundtouch_putSamples)                                                                       \
    X(soundtouch_receiveSamples)                                                                   \
    X(bpm_createInstance)                                                                          \
    X(bpm_destroyInstance)                                                                         \
    X(bpm_putSamples)                                                                              \
    X(bpm_getBpm)

// One slot per name; call as SoundTouchApi.soundtouch_putSamples(...).
struct SoundTouchEntryPoints {
#define LORVANE_SOUNDTOUCH_SLOT(name) decltype(&::name) name = nullptr;
    LORVANE_SOUNDTOUCH_ENTRY_POINTS(LORVANE_SOUNDTOUCH_SLOT)
#undef LORVANE_SOUNDTOUCH_SLOT
};

extern SoundTouchEntryPoints SoundTouchApi;
// Set exactly while the library is loaded.
extern LibraryHandle SoundTouchLib;
// The number of loads the open library serves.
extern std::uint32_t SoundTouchRefs;

// Debian ships SoundTouch's C interface as libSoundTouchDll.so.1; this default name is the
// C++ library, which lacks it, so a default load fails there and the folder's build is used.
inline constexpr const char* kSoundTouchDefaultFileName = "libSoundTouch.so.1";

// Loads the library from libraryPath (a path, or a bare name searched along the library
// search path; empty = the default file name) and resolves every entry point, beginning
// with soundtouch_createInstance; a library that lacks it or another of the called entry
// points is closed again and the load fails.
// When the library is already loaded it only counts up, whatever the path. True when the
// library is loaded after the call.
bool SoundTouchLoad(const std::string& libraryPath);
// Drops one reference; the last one closes the library and clears the slots. Does nothing
// when not loaded.
void SoundTouchUnload();
