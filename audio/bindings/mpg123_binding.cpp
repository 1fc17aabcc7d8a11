/*
 * Opens mpg123 at run time and fills one table with its plain and its "_64" functions. A load
 * publishes the table only once the called names are found. The last unload lets the library shut
 * itself down before closing it.
 */
#include "bindings/mpg123_binding.h"

#include "bindings/binding_module.h"

Mpg123EntryPoints Mpg123Api;
LibraryHandle Mpg123Lib;
std::uint32_t Mpg123Refs = 0;

namespace {
#define LORVANE_COUNT_NAME(name) +1
static_assert(sizeof(Mpg123EntryPoints) ==
                  (0 LORVANE_MPG123_ENTRY_POINTS(LORVANE_COUNT_NAME, LORVANE_COUNT_NAME)) *
                      sizeof(void*),
              "one slot per name");
// 82 plain names and 19 "_64" names make 101.
static_assert((0 LORVANE_MPG123_ENTRY_POINTS(LORVANE_COUNT_NAME, LORVANE_COUNT_NAME)) == 101);
#undef LORVANE_COUNT_NAME

void ResolveAll(const LibraryHandle& library, Mpg123EntryPoints& api) {
#define LORVANE_RESOLVE(name) ResolveEntryPoint(library, #name, api.name);
    LORVANE_MPG123_ENTRY_POINTS(LORVANE_RESOLVE, LORVANE_RESOLVE)
#undef LORVANE_RESOLVE
}

bool HasCalledEntryPoints(const Mpg123EntryPoints& api) {
#define LORVANE_IS_SET(name) &&api.name != nullptr
    return true LORVANE_MPG123_CALLED_ENTRY_POINTS(LORVANE_IS_SET);
#undef LORVANE_IS_SET
}
} // namespace

bool Mpg123Load(const std::string& libraryPath) {
    return LoadBindingModule(
        Mpg123Lib, Mpg123Refs, Mpg123Api,
        [&] {
            return LibraryHandle::Open(libraryPath.empty() ? kMpg123DefaultFileName : libraryPath);
        },
        [](const LibraryHandle& library) -> std::optional<Mpg123EntryPoints> {
            Mpg123EntryPoints api;
            ResolveAll(library, api);
            // Only the 15 called names decide here, so a build that exports no "_64" names still
            // loads, with those slots null.
            if (!HasCalledEntryPoints(api)) {
                return std::nullopt;
            }
            return api;
        });
}

void Mpg123Unload() {
    if (DropBindingReference(Mpg123Lib, Mpg123Refs)) {
        // This has to come before the close, which may unmap the code the slot points to and then
        // clears the slot.
        if (Mpg123Api.mpg123_exit != nullptr) {
            Mpg123Api.mpg123_exit();
        }
        CloseBindingModule(Mpg123Lib, Mpg123Api);
    }
}
