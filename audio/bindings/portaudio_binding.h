#pragma once
// PortAudio, opened at run time: its entry points, its library handle and reference count.
//
// Threads: PortAudioLoad and PortAudioUnload run on the GUI thread only, before any player
// thread exists and after every player has stopped. The slots are written by a load and
// read by any thread while the library is loaded. While the library is loaded, every slot of
// LORVANE_PORTAUDIO_CALLED_ENTRY_POINTS is set; any other slot may be null (the library did not
// export the name): check it before calling it.

#include <cstdint>
#include <string>

#include <portaudio.h>

#include "bindings/library_handle.h"

// Every PortAudio name resolved at load, in the order of resolution.
#define LORVANE_PORTAUDIO_ENTRY_POINTS(X)                                                          \
    X(Pa_GetVersion)                                                                               \
    X(Pa_GetVersionText)                                                                           \
    X(Pa_GetErrorText)                                                                             \
    X(Pa_Initialize)                                                                               \
    X(Pa_Terminate)                                                                                \
    X(Pa_GetHostApiCount)                                                                          \
    X(Pa_GetDefaultHostApi)                                                                        \
    X(Pa_GetHostApiInfo)                                                                           \
    X(Pa_HostApiTypeIdToHostApiIndex)                                                              \
    X(Pa_HostApiDeviceIndexToDeviceIndex)                                                          \
    X(Pa_GetLastHostErrorInfo)                                                                     \
    X(Pa_GetDeviceCount)                                                                           \
    X(Pa_GetDefaultInputDevice)                                                                    \
    X(Pa_GetDefaultOutputDevice)                                                                   \
    X(Pa_GetDeviceInfo)                                                                            \
    X(Pa_IsFormatSupported)                                                                        \
    X(Pa_OpenStream)                                                                               \
    X(Pa_OpenDefaultStream)                                                                        \
    X(Pa_CloseStream)                                                                              \
    X(Pa_SetStreamFinishedCallback)                                                                \
    X(Pa_StartStream)                                                                              \
    X(Pa_StopStream)                                                                               \
    X(Pa_AbortStream)                                                                              \
    X(Pa_IsStreamStopped)                                                                          \
    X(Pa_IsStreamActive)                                                                           \
    X(Pa_GetStreamInfo)                                                                            \
    X(Pa_GetStreamTime)                                                                            \
    X(Pa_GetStreamCpuLoad)                                                                         \
    X(Pa_ReadStream)                                                                               \
    X(Pa_WriteStream)                                                                              \
    X(Pa_GetStreamReadAvailable)                                                                   \
    X(Pa_GetStreamWriteAvailable)                                                                  \
    X(Pa_GetSampleSize)                                                                            \
    X(Pa_Sleep)

// The entry points the system calls. A library that lacks one of them is closed again and
// the load fails, so these slots are set whenever the library is loaded.
#define LORVANE_PORTAUDIO_CALLED_ENTRY_POINTS(X)                                                   \
    X(Pa_Initialize)                                                                               \
    X(Pa_Terminate)                                                                                \
    X(Pa_GetVersionText)                                                                           \
    X(Pa_GetDeviceCount)                                                                           \
    X(Pa_GetDefaultOutputDevice)                                                                   \
    X(Pa_GetDefaultInputDevice)                                                                    \
    X(Pa_GetDeviceInfo)                                                                            \
    X(Pa_GetHostApiInfo)                                                                           \
    X(Pa_OpenStream)                                                                               \
    X(Pa_StartStream)                                                                              \
    X(Pa_WriteStream)                                                                              \
    X(Pa_StopStream)                                                                               \
    X(Pa_CloseStream)

// One slot per name, typed from portaudio.h; call as PortAudioApi.Pa_WriteStream(...).
struct PortAudioEntryPoints {
#define LORVANE_PORTAUDIO_SLOT(name) decltype(&::name) name = nullptr;
    LORVANE_PORTAUDIO_ENTRY_POINTS(LORVANE_PORTAUDIO_SLOT)
#undef LORVANE_PORTAUDIO_SLOT
};

extern PortAudioEntryPoints PortAudioApi;
// Set exactly while the library is loaded.
extern LibraryHandle PortAudioLib;
// The number of loads the open library serves.
extern std::uint32_t PortAudioRefs;

inline constexpr const char* kPortAudioDefaultFileName = "libportaudio.so.2";

// Loads the library from libraryPath (a path, or a bare name searched along the library
// search path; empty = the default file name) and resolves every entry point; a library
// that lacks one of the called entry points is closed again and the load fails.
// When the library is already loaded it only counts up, whatever the path. True when the
// library is loaded after the call.
bool PortAudioLoad(const std::string& libraryPath);
// Drops one reference; the last one calls Pa_Terminate, closes the library and clears the
// slots. Does nothing when not loaded.
void PortAudioUnload();
