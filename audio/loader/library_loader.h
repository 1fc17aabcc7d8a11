#pragma once
// The library loader: brings PortAudio, mpg123, opusfile and fdk-aac up and down, loads
// SoundTouch for the plugins, and records what happened in LibraryStatus.
//
// Threads: everything here runs on the GUI thread, before any player thread exists (loads)
// or after every player has stopped (unloads). Player threads touch the loader only
// through SharedPauseGate.

#include <cstdint>
#include <memory>
#include <string>

#include <portaudio.h>

#include "platform/auto_reset_event.h"

class Tovra_Init {
public:
    Tovra_Init();
    std::int32_t LoadFromPaths();
    std::int32_t InitLibraries();
    void UnloadAll();

    std::unique_ptr<AutoResetEvent> SharedPauseGate;
    // Paths as last given; empty where absent or "system".
    std::string PortAudioPath, SecondPath, Mpg123Path, FourthPath, FifthPath, OpusFilePath,
        SeventhPath, FdkAacPath;
    bool PortAudioRequested = false, Mpg123Requested = false, OpusFileRequested = false,
         FdkAacRequested = false;
    std::string SoundTouchPath;
    std::int32_t OutputDevice = -1;
    const PaDeviceInfo* OutputDeviceInfo = nullptr;
    const PaHostApiInfo* OutputHostApiInfo = nullptr;
    std::int32_t InputDevice = -1;
    const PaDeviceInfo* InputDeviceInfo = nullptr;
    const PaHostApiInfo* InputHostApiInfo = nullptr;
};

extern Tovra_Init* LibraryLoader;
extern std::int8_t LibraryStatus[12];
extern std::string PortAudioVersionText;
extern std::string Mpg123DecoderName;

// Paths: null or empty = not requested; "system" = the default file name.
std::int32_t LoadAudioLibraries(const char* portAudioPath, const char* secondPath,
                                const char* mpg123Path, const char* fourthPath,
                                const char* fifthPath, const char* opusFilePath,
                                const char* seventhPath, const char* fdkAacPath);
std::int32_t LoadPluginLibrary(const char* pluginName, const char* libraryPath);
void UnloadAudioLibraries();
void FreeAudioLibraries();
