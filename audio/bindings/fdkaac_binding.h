#pragma once
// fdk-aac's decoder, opened at run time: its entry points, its library handle and
// reference count.
//
// Threads: FdkAacLoad and FdkAacUnload run on the GUI thread only, before any player thread
// exists and after every player has stopped. The slots are written by a load and read by
// any thread while the library is loaded. While the library is loaded, every slot of
// LORVANE_FDKAAC_CALLED_ENTRY_POINTS is set; any other slot may be null (the library did not
// export the name): check it before calling it.

#include <cstdint>
#include <string>

#include <fdk-aac/aacdecoder_lib.h>

#include "bindings/library_handle.h"

// Every fdk-aac name resolved at load, in the order of resolution.
#define LORVANE_FDKAAC_ENTRY_POINTS(X)                                                             \
    X(aacDecoder_Fill)                                                                             \
    X(aacDecoder_DecodeFrame)                                                                      \
    X(aacDecoder_GetStreamInfo)                                                                    \
    X(aacDecoder_Open)                                                                             \
    X(aacDecoder_SetParam)                                                                         \
    X(aacDecoder_Close)

// The entry points the system calls. A library that lacks one of them is closed again and
// the load fails, so these slots are set whenever the library is loaded.
#define LORVANE_FDKAAC_CALLED_ENTRY_POINTS(X)                                                      \
    X(aacDecoder_Open)                                                                             \
    X(aacDecoder_SetParam)                                                                         \
    X(aacDecoder_Fill)                                                                             \
    X(aacDecoder_DecodeFrame)                                                                      \
    X(aacDecoder_GetStreamInfo)                                                                    \
    X(aacDecoder_Close)

// One slot per name; call as FdkAacApi.aacDecoder_Fill(...).
struct FdkAacEntryPoints {
#define LORVANE_FDKAAC_SLOT(name) decltype(&::name) name = nullptr;
    LORVANE_FDKAAC_ENTRY_POINTS(LORVANE_FDKAAC_SLOT)
#undef LORVANE_FDKAAC_SLOT
};

extern FdkAacEntryPoints FdkAacApi;
// Set exactly while the library is loaded.
extern LibraryHandle FdkAacLib;
// The number of loads the open library serves.
extern std::uint32_t FdkAacRefs;

// The library's default file name, and the name Debian's libfdk-aac2 ships it under,
// tried when the default does not open.
inline constexpr const char* kFdkAacDefaultFileName = "libfdk-aac-2.so";
inline constexpr const char* kFdkAacDebianFileName = "libfdk-aac.so.2";

// Loads the library from libraryPath (a path, or a bare name searched along the library
// search path; empty = the default file name, then Debian's name) and resolves every entry
// point; a library that lacks one of the called entry points is closed again and the load
// fails.
// When the library is already loaded it only counts up, whatever the path. True when the
// library is loaded after the call.
bool FdkAacLoad(const std::string& libraryPath);
// Drops one reference; the last one closes the library and clears the slots. Does nothing
// when not loaded.
void FdkAacUnload();
