#pragma once
// An open shared library, owned: move-only, closed on destruction.
//
// Threads: opened and closed on the GUI thread only (the loader's start-up and shutdown);
// Symbol may be called from any thread while the handle is open.

#include <string>

class LibraryHandle {
public:
    LibraryHandle() = default;
    ~LibraryHandle() { Close(); }
    LibraryHandle(LibraryHandle&& other) noexcept;
    LibraryHandle& operator=(LibraryHandle&& other) noexcept;
    LibraryHandle(const LibraryHandle&) = delete;
    LibraryHandle& operator=(const LibraryHandle&) = delete;

    // Opens a library: a name without a "/" is searched along the library search path,
    // one with a "/" is opened at that path. The calling thread's floating-point control
    // state is saved before and put back after the open, so that a library's own
    // initialisation cannot undo the process's exception mask. An unset handle when the
    // file does not open (missing, not a library, unresolved dependencies).
    static LibraryHandle Open(const std::string& fileName);

    bool IsOpen() const { return native_ != nullptr; }
    explicit operator bool() const { return IsOpen(); }
    // The platform's handle (dlopen's result), null while unset.
    void* Native() const { return native_; }

    // The address of an exported symbol; null when unset or not exported.
    void* Symbol(const char* name) const;

    // Closes the library (the platform's result is ignored) and unsets the handle; does
    // nothing when unset.
    void Close() noexcept;

private:
    explicit LibraryHandle(void* native) : native_(native) {}
    void* native_ = nullptr;
};

// Looks up name in library into a typed entry-point slot; the slot becomes null when the
// library does not export the name.
template <typename FunctionPointer>
void ResolveEntryPoint(const LibraryHandle& library, const char* name, FunctionPointer& slot) {
    slot = reinterpret_cast<FunctionPointer>(library.Symbol(name));
}
