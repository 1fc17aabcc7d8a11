/*
 * Opens fdk-aac at run time and fills a table of function pointers from it, one per name in the
 * header's list. A load resolves into a local table that reaches the shared one only when the
 * called names were found, so a failed load leaves the table, handle and count as they were. Each
 * successful load needs its own unload.
 */
#include "bindings/fdkaac_binding.h"

#include "bindings/binding_module.h"

FdkAacEntryPoints FdkAacApi;
LibraryHandle FdkAacLib;
std::uint32_t FdkAacRefs = 0;

namespace {
#define LORVANE_COUNT_NAME(name) +1
static_assert(sizeof(FdkAacEntryPoints) ==
                  (0 LORVANE_FDKAAC_ENTRY_POINTS(LORVANE_COUNT_NAME)) * sizeof(void*),
              "one slot per name");
// Each name expands to +1, so the six names sum to 6; a name added to the list must raise this
// number too.
static_assert((0 LORVANE_FDKAAC_ENTRY_POINTS(LORVANE_COUNT_NAME)) == 6);
#undef LORVANE_COUNT_NAME

void ResolveAll(const LibraryHandle& library, FdkAacEntryPoints& api) {
#define LORVANE_RESOLVE(name) ResolveEntryPoint(library, #name, api.name);
    LORVANE_FDKAAC_ENTRY_POINTS(LORVANE_RESOLVE)
#undef LORVANE_RESOLVE
}

bool HasCalledEntryPoints(const FdkAacEntryPoints& api) {
#define LORVANE_IS_SET(name) &&api.name != nullptr
    return true LORVANE_FDKAAC_CALLED_ENTRY_POINTS(LORVANE_IS_SET);
#undef LORVANE_IS_SET
}

LibraryHandle OpenFdkAac(const std::string& libraryPath) {
    // A given path gets no second try: if it does not open, the load fails.
    if (!libraryPath.empty()) {
        return LibraryHandle::Open(libraryPath);
    }
    // The default name is the one fdk-aac's own build installs; Debian ships the library
    // only under its soname, so without this second try no system fdk-aac would ever load.
    LibraryHandle library = LibraryHandle::Open(kFdkAacDefaultFileName);
    if (!library) {
        library = LibraryHandle::Open(kFdkAacDebianFileName);
    }
    return library;
}
} // namespace

bool FdkAacLoad(const std::string& libraryPath) {
    return LoadBindingModule(
        FdkAacLib, FdkAacRefs, FdkAacApi, [&] { return OpenFdkAac(libraryPath); },
        [](const LibraryHandle& library) -> std::optional<FdkAacEntryPoints> {
            FdkAacEntryPoints api;
            ResolveAll(library, api);
            if (!HasCalledEntryPoints(api)) {
                return std::nullopt;
            }
            return api;
        });
}

void FdkAacUnload() {
    // After two loads the first unload only takes the count from 2 to 1.
    if (DropBindingReference(FdkAacLib, FdkAacRefs)) {
        CloseBindingModule(FdkAacLib, FdkAacApi);
    }
}
