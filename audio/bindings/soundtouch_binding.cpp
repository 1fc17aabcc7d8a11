#include "bindings/soundtouch_binding.h"

SoundTouchEntryPoints SoundTouchApi;
LibraryHandle SoundTouchLib;
std::uint32_t SoundTouchRefs = 0;

namespace {
#define LORVANE_COUNT_NAME(name) +1
static_assert(sizeof(SoundTouchEntryPoints) ==
                  (0 LORVANE_SOUNDTOUCH_ENTRY_POINTS(LORVANE_COUNT_NAME)) * sizeof(void*),
              "one slot per name");
static_assert((0 LORVANE_SOUNDTOUCH_ENTRY_POINTS(LORVANE_COUNT_NAME)) == 27);
#undef LORVANE_COUNT_NAME

void ResolveAll(const LibraryHandle& library, SoundTouchEntryPoints& api) {
#define LORVANE_RESOLVE(name) ResolveEntryPoint(library, #name, api.name);
    LORVANE_SOUNDTOUCH_ENTRY_POINTS(LORVANE_RESOLVE)
#undef LORVANE_RESOLVE
}

bool HasCalledEntryPoints(const SoundTouchEntryPoints& api) {
#define LORVANE_IS_SET(name) &&api.name != nullptr
    return true LORVANE_SOUNDTOUCH_CALLED_ENTRY_POINTS(LORVANE_IS_SET);
#undef LORVANE_IS_SET
}
} // namespace

bool SoundTouchLoad(const std::string& libraryPath) {
    if (SoundTouchLib.IsOpen()) {
        ++SoundTouchRefs;
        return true;
    }
    SoundTouchLib =
        LibraryHandle::Open(libraryPath.empty() ? kSoundTouchDefaultFileName : libraryPath);
    if (!SoundTouchLib) {
        return false;
    }
    // soundtouch_createInstance tells SoundTouch's C interface from its C++ library, which
    // shares the name's stem; without it nothing else is looked at.
    ResolveEntryPoint(SoundTouchLib, "soundtouch_createInstance",
                      SoundTouchApi.soundtouch_createInstance);
    if (SoundTouchApi.soundtouch_createInstance == nullptr) {
        SoundTouchUnload(); // the count is 0: closes the library
        return false;
    }
    ResolveAll(SoundTouchLib, SoundTouchApi);
    if (!HasCalledEntryPoints(SoundTouchApi)) {
        SoundTouchUnload();
        return false;
    }
    SoundTouchRefs = 1;
    return true;
}

void SoundTouchUnload() {
    if (SoundTouchRefs > 0) {
        --SoundTouchRefs;
    }
    if (SoundTouchRefs == 0 && SoundTouchLib.IsOpen()) {
        SoundTouchLib.Close();
        SoundTouchApi = SoundTouchEntryPoints{};
    }
}
