#include "bindings/portaudio_binding.h"

#include "bindings/binding_module.h"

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
    return LoadBindingModule(
        PortAudioLib, PortAudioRefs, PortAudioApi,
        [&] {
            return LibraryHandle::Open(libraryPath.empty() ? kPortAudioDefaultFileName
                                                           : libraryPath);
        },
        [](const LibraryHandle& library) -> std::optional<PortAudioEntryPoints> {
            PortAudioEntryPoints api;
            ResolveAll(library, api);
            if (!HasCalledEntryPoints(api)) {
                return std::nullopt;
            }
            return api;
        });
}

void PortAudioUnload() {
    if (DropBindingReference(PortAudioLib, PortAudioRefs)) {
        TerminateCompletely();
        CloseBindingModule(PortAudioLib, PortAudioApi);
    }
}
