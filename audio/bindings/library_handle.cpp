#include "bindings/library_handle.h"

#include <dlfcn.h>
#include <utility>

#include "platform/fpu.h"

LibraryHandle::LibraryHandle(LibraryHandle&& other) noexcept
    : native_(std::exchange(other.native_, nullptr)) {}

LibraryHandle& LibraryHandle::operator=(LibraryHandle&& other) noexcept {
    if (this != &other) {
        Close();
        native_ = std::exchange(other.native_, nullptr);
    }
    return *this;
}

LibraryHandle LibraryHandle::Open(const std::string& fileName) {
    if (fileName.empty()) {
        return LibraryHandle();
    }
    // RTLD_NOW: a library whose own dependencies do not resolve fails here rather than at
    // its first call on a player thread. RTLD_LOCAL: the libraries' symbols stay apart.
    void* native = nullptr;
    {
        const FloatingPointControlGuard keepFloatingPointControl;
        native = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return LibraryHandle(native);
}

void* LibraryHandle::Symbol(const char* name) const {
    if (native_ == nullptr || name == nullptr) {
        return nullptr;
    }
    return dlsym(native_, name);
}

void LibraryHandle::Close() noexcept {
    if (native_ != nullptr) {
        dlclose(native_);
        native_ = nullptr;
    }
}
