#pragma once
// The load and unload steps every binding module shares: a library already open only
// counts up; a new one holds only when its entry points resolved; the last reference
// closes it and clears the slots, so no stale pointer outlives it.
//
// Threads: the GUI thread only (the loader's start-up and shutdown).

#include <cstdint>
#include <optional>
#include <utility>

#include "bindings/library_handle.h"

// Loads a module: open() gives the opened library (unset when it did not open), resolve()
// its entry points, or nothing when the library is not usable (it is then closed again).
// True when the library is loaded after the call.
template <typename Api, typename Open, typename Resolve>
bool LoadBindingModule(LibraryHandle& library, std::uint32_t& refs, Api& api, Open open,
                       Resolve resolve) {
    if (library.IsOpen()) {
        ++refs; // the path is not looked at: the build in use stays in use
        return true;
    }
    LibraryHandle opened = open();
    if (!opened) {
        return false;
    }
    std::optional<Api> resolved = resolve(opened);
    if (!resolved) {
        return false; // opened closes here
    }
    api = *resolved;
    library = std::move(opened);
    refs = 1;
    return true;
}

// Drops one reference; true when it was the last one of an open library, which the caller
// then shuts down as the library needs and closes with CloseBindingModule.
inline bool DropBindingReference(const LibraryHandle& library, std::uint32_t& refs) {
    if (refs > 0) {
        --refs;
    }
    return refs == 0 && library.IsOpen();
}

template <typename Api> void CloseBindingModule(LibraryHandle& library, Api& api) {
    library.Close();
    api = Api{};
}
