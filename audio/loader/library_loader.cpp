// The library loader: brings PortAudio, mpg123, opusfile and fdk-aac up and down, loads
// SoundTouch for the plugins, and records what happened in LibraryStatus.
//
// Threads: everything here runs on the GUI thread, before any player thread exists (loads)
// or after every player has stopped (unloads). Player threads touch the loader only
// through SharedPauseGate.

#include <cctype>
#include <cstring>

#include "bindings/fdkaac_binding.h"
#include "bindings/mpg123_binding.h"
#include "bindings/opusfile_binding.h"
#include "bindings/portaudio_binding.h"
#include "bindings/sound_layer_quiet.h"
#include "bindings/soundtouch_binding.h"
#include "loader/library_loader.h"
#include "platform/fpu.h"
#include "platform/thread.h"

Tovra_Init* LibraryLoader = nullptr;
std::int8_t LibraryStatus[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
std::string PortAudioVersionText;
std::string Mpg123DecoderName;

namespace {
constexpr int kStatusPortAudio = 0;
constexpr int kStatusMpg123 = 2;
constexpr int kStatusSoundTouch = 4;
constexpr int kStatusOpusFile = 7;
constexpr int kStatusFdkAac = 9;
constexpr int kStatusPortAudioInit = 10;
constexpr int kStatusMpg123Init = 11;
constexpr int kLastLoadStatus = 9;

constexpr std::int8_t kLoaded = 0;
constexpr std::int8_t kLoadFailed = 2;
constexpr std::int8_t kNotRequested = -1;

constexpr const char* kSystemKeyword = "system";

// A path as the caller gave it: whether it asks for the library at all, and the path to
// hand to the binding ("system", compared case-sensitively, becomes the default name).
struct RequestedPath {
    bool requested = false;
    std::string path;
};

RequestedPath ReadPath(const char* path) {
    if (path == nullptr || *path == '\0') {
        return {};
    }
    if (std::strcmp(path, kSystemKeyword) == 0) {
        return {true, std::string()};
    }
    return {true, std::string(path)};
}

// Starts one thread and lets it end at once, as the loader's construction always has: the
// process's thread machinery is up before any library's initialisation runs. The thread
// is joined here, so nothing of it is left behind.
void RunDummyThread() {
    PlatformThread dummy([] {});
    if (dummy.Start()) {
        dummy.Join();
    }
}

std::string CopyText(const char* text) {
    return text == nullptr ? std::string() : text;
}

// PortAudio's device and host API records of a default device; none for no device.
void LookUpDevice(PaDeviceIndex device, const PaDeviceInfo*& deviceInfo,
                  const PaHostApiInfo*& hostApiInfo) {
    deviceInfo = nullptr;
    hostApiInfo = nullptr;
    if (device < 0 || PortAudioApi.Pa_GetDeviceInfo == nullptr) {
        return;
    }
    deviceInfo = PortAudioApi.Pa_GetDeviceInfo(device);
    if (deviceInfo != nullptr && PortAudioApi.Pa_GetHostApiInfo != nullptr) {
        hostApiInfo = PortAudioApi.Pa_GetHostApiInfo(deviceInfo->hostApi);
    }
}
} // namespace

Tovra_Init::Tovra_Init() {
    RunDummyThread();
    SharedPauseGate = std::make_unique<AutoResetEvent>();
    // Decoding, metering and mixing must give special values, never trap; threads started
    // later inherit the mask.
    MaskFloatingPointExceptions();
    for (std::int8_t& status : LibraryStatus) {
        status = kNotRequested;
    }
}

std::int32_t Tovra_Init::LoadFromPaths() {
    for (int i = 0; i <= kLastLoadStatus; ++i) {
        LibraryStatus[i] = kNotRequested;
    }
    bool anyRequested = false;
    bool allLoaded = true;
    // A library not requested is left as it is: one loaded by an earlier call stays loaded.
    const auto load = [&](bool requested, const std::string& path,
                          bool (*loadLibrary)(const std::string&), int statusIndex) {
        if (!requested) {
            return;
        }
        anyRequested = true;
        const bool loaded = loadLibrary(path);
        LibraryStatus[statusIndex] = loaded ? kLoaded : kLoadFailed;
        allLoaded = allLoaded && loaded;
    };
    load(PortAudioRequested, PortAudioPath, &PortAudioLoad, kStatusPortAudio);
    load(Mpg123Requested, Mpg123Path, &Mpg123Load, kStatusMpg123);
    load(OpusFileRequested, OpusFilePath, &OpusLoad, kStatusOpusFile);
    load(FdkAacRequested, FdkAacPath, &FdkAacLoad, kStatusFdkAac);
    if (!anyRequested || !allLoaded) {
        return -1; // what did load stays loaded, uninitialised
    }
    return InitLibraries();
}

std::int32_t Tovra_Init::InitLibraries() {
    std::int32_t result = -1;
    if (LibraryStatus[kStatusMpg123] == kLoaded && Mpg123Lib.IsOpen()) {
        const int error = Mpg123Api.mpg123_init != nullptr ? Mpg123Api.mpg123_init() : MPG123_ERR;
        if (error != MPG123_OK) {
            result = -2;
            LibraryStatus[kStatusMpg123Init] = 1;
        } else {
            const char** decoders =
                Mpg123Api.mpg123_decoders != nullptr ? Mpg123Api.mpg123_decoders() : nullptr;
            Mpg123DecoderName = CopyText(decoders != nullptr ? decoders[0] : nullptr);
            LibraryStatus[kStatusMpg123Init] = 0;
            result = 0;
        }
    }
    if (LibraryStatus[kStatusPortAudio] == kLoaded && PortAudioLib.IsOpen()) {
        SilenceSoundLayerDiagnostics();
        const PaError error =
            PortAudioApi.Pa_Initialize != nullptr ? PortAudioApi.Pa_Initialize() : paNotInitialized;
        LibraryStatus[kStatusPortAudioInit] = static_cast<std::int8_t>(error); // low 8 bits
        PortAudioVersionText = CopyText(
            PortAudioApi.Pa_GetVersionText != nullptr ? PortAudioApi.Pa_GetVersionText() : nullptr);
        if (error == paNoError) {
            result = 0;
            OutputDevice = PortAudioApi.Pa_GetDefaultOutputDevice != nullptr
                               ? PortAudioApi.Pa_GetDefaultOutputDevice()
                               : paNoDevice;
            LookUpDevice(OutputDevice, OutputDeviceInfo, OutputHostApiInfo);
            InputDevice = PortAudioApi.Pa_GetDefaultInputDevice != nullptr
                              ? PortAudioApi.Pa_GetDefaultInputDevice()
                              : paNoDevice;
            LookUpDevice(InputDevice, InputDeviceInfo, InputHostApiInfo);
        }
    }
    return result;
}

void Tovra_Init::UnloadAll() {
    Mpg123Unload();
    PortAudioUnload();
    FdkAacUnload();
    OpusUnload();
}

std::int32_t LoadAudioLibraries(const char* portAudioPath, const char* secondPath,
                                const char* mpg123Path, const char* fourthPath,
                                const char* fifthPath, const char* opusFilePath,
                                const char* seventhPath, const char* fdkAacPath) {
    if (LibraryLoader == nullptr) {
        LibraryLoader = new Tovra_Init();
    }
    Tovra_Init& loader = *LibraryLoader;
    const RequestedPath portAudio = ReadPath(portAudioPath);
    const RequestedPath mpg123 = ReadPath(mpg123Path);
    const RequestedPath opusFile = ReadPath(opusFilePath);
    const RequestedPath fdkAac = ReadPath(fdkAacPath);
    loader.PortAudioRequested = portAudio.requested;
    loader.PortAudioPath = portAudio.path;
    loader.Mpg123Requested = mpg123.requested;
    loader.Mpg123Path = mpg123.path;
    loader.OpusFileRequested = opusFile.requested;
    loader.OpusFilePath = opusFile.path;
    loader.FdkAacRequested = fdkAac.requested;
    loader.FdkAacPath = fdkAac.path;
    // Stored only; no library belongs to these.
    loader.SecondPath = ReadPath(secondPath).path;
    loader.FourthPath = ReadPath(fourthPath).path;
    loader.FifthPath = ReadPath(fifthPath).path;
    loader.SeventhPath = ReadPath(seventhPath).path;
    return loader.LoadFromPaths();
}

std::int32_t LoadPluginLibrary(const char* pluginName, const char* libraryPath) {
    std::string name = CopyText(pluginName);
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (name != "soundtouch" && name != "getbpm") {
        return -1;
    }
    const RequestedPath path = ReadPath(libraryPath);
    if (!path.requested) {
        return -1;
    }
    if (!SoundTouchLoad(path.path)) {
        LibraryStatus[kStatusSoundTouch] = kLoadFailed;
        return -1;
    }
    LibraryStatus[kStatusSoundTouch] = kLoaded;
    if (LibraryLoader != nullptr) {
        LibraryLoader->SoundTouchPath = path.path;
    }
    return 0;
}

void UnloadAudioLibraries() {
    if (LibraryLoader != nullptr) {
        LibraryLoader->UnloadAll();
    }
}

void FreeAudioLibraries() {
    UnloadAudioLibraries();
    if (LibraryLoader != nullptr) {
        LibraryLoader->SharedPauseGate.reset();
        delete LibraryLoader;
        LibraryLoader = nullptr;
    }
}
