#include "bindings/portaudio_binding.h"

PortAudioEntryPoints PortAudioApi;
LibraryHandle PortAudioLib;
std::uint32_t PortAudioRefs = 0;

namespace {
#define LORVANE_COUNT_NAME(name) +1
static_assert(sizeof(PortAudioEntryPoints) ==
                  (0 LORVANE_PORTAUDIO_ENTRY_POINTS(LORVANE_COUNT_NAME)) * sizeof(void*),
              "one slot per name");
static_assert((0 LORVANE_PORTAUDIO_ENTRY_POINTS(LORVANE_COUNT_NAME)) == 34);
#undef LORVANE_COUNT_NAME

void ResolveAll(const LibraryHandle& library, PortAudioEntryPoints& api) {
#define LORVANE_RESOLVE(name) ResolveEntryPoint(library, #name, api.name);
    LORVANE_PORTAUDIO_ENTRY_POINTS(LORVANE_RESOLVE)
#undef LORVANE_RESOLVE
}

bool HasCalledEntryPoints(const PortAudioEntryPoints& api) {
#define LORVANE_IS_SET(name) &&api.name != nullptr
    return true LORVANE_PORTAUDIO_CALLED_ENTRY_POINTS(LORVANE_IS_SET);
#undef LORVANE_IS_SET
}

// PortAudio counts its own initialisations; it is ended completely before its code goes
// away, so that no host API is left running in a closed library. The bound only guards
// against a build that never reports the end.
void TerminateCompletely() {
    if (PortAudioApi.Pa_Terminate == nullptr) {
        return;
    }
    for (int round = 0; round < 1024 && PortAudioApi.Pa_Terminate() == paNoError; ++round) {
    }
}
} // namespace

bool PortAudioLoad(const std::string& libraryPath) {
    if (PortAudioLib.IsOpen()) {
        ++PortAudioRefs;
        return true;
    }
    LibraryHandle library =
        LibraryHandle::Open(libraryPath.empty() ? kPortAudioDefaultFileName : libraryPath);
    if (!library) {
        return false;
    }
    PortAudioEntryPoints api;
    ResolveAll(library, api);
    if (!HasCalledEntryPoints(api)) {
        return false; // library closes here
    }
    PortAudioApi = api;
    PortAudioLib = std::move(library);
    PortAudioRefs = 1;
    return true;
}

void PortAudioUnload() {
    if (PortAudioRefs > 0) {
        --PortAudioRefs;
    }
    if (PortAudioRefs == 0 && PortAudioLib.IsOpen()) {
        TerminateCompletely();
        PortAudioLib.Close();
        PortAudioApi = PortAudioEntryPoints{};
    }
}
