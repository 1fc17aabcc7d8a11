/*
 * Opens the SoundTouch library at run time and fills a table of function pointers from one macro
 * list of names. A load passes two lambdas to the shared binding helper: one opens the file, the
 * other builds the table or rejects the library with nullopt. Unloading closes the module only
 * when the reference count says so.
 */
#include "bindings/soundtouch_binding.h"

#include "bindings/binding_module.h"

SoundTouchEntryPoints SoundTouchApi;
LibraryHandle SoundTouchLib;
std::uint32_t SoundTouchRefs = 0;

namespace {
#define LORVANE_COUNT_NAME(name) +1
// Each listed name expands to +1, so a member added to the struct outside the list breaks the
// build.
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
    // Expands to true && api.soundtouch_createInstance != nullptr && ..., so one null slot makes
    // it false.
    return true LORVANE_SOUNDTOUCH_CALLED_ENTRY_POINTS(LORVANE_IS_SET);
#undef LORVANE_IS_SET
}
} // namespace

bool SoundTouchLoad(const std::string& libraryPath) {
    return LoadBindingModule(
        SoundTouchLib, SoundTouchRefs, SoundTouchApi,
        [&] {
            return LibraryHandle::Open(libraryPath.empty() ? kSoundTouchDefaultFileName
                                                           : libraryPath);
        },
        [](const LibraryHandle& library) -> std::optional<SoundTouchEntryPoints> {
            // Filled locally, so a rejected library's partial table is discarded here.
            SoundTouchEntryPoints api;
            // soundtouch_createInstance tells SoundTouch's C interface from its C++
            // library, which shares the name's stem; without it nothing else is looked at.
            ResolveEntryPoint(library, "soundtouch_createInstance", api.soundtouch_createInstance);
            if (api.soundtouch_createInstance == nullptr) {
                return std::nullopt;
            }
            // Resolves soundtouch_createInstance a second time, as it is also in the list.
            ResolveAll(library, api);
            if (!HasCalledEntryPoints(api)) {
                return std::nullopt;
            }
            return api;
        });
}

void SoundTouchUnload() {
    if (DropBindingReference(SoundTouchLib, SoundTouchRefs)) {
        CloseBindingModule(SoundTouchLib, SoundTouchApi);
    }
}
