#pragma once
// Helpers for the binding and loader tests: where the library folder is, whether the
// dynamic linker still holds a library, which file a resolved entry point lives in, and a
// scratch folder of library copies.

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bindings/fdkaac_binding.h"
#include "bindings/mpg123_binding.h"
#include "bindings/opusfile_binding.h"
#include "bindings/portaudio_binding.h"
#include "bindings/soundtouch_binding.h"
#include "support/test_env.h"

namespace libtest {

inline std::string LibDir() {
    return testenv::ExecutableDir() + "/lib/";
}
inline std::string SystemLibDir() {
    return "/usr/lib/x86_64-linux-gnu/";
}

// True while the dynamic linker holds the library (asks without loading it).
inline bool IsLoaded(const std::string& fileName) {
    void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

// The file name under which the object holding address was opened ("" when none).
inline std::string ObjectFileOf(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    return info.dli_fname;
}

template <typename FunctionPointer> std::string ObjectFileOfSlot(FunctionPointer slot) {
    return ObjectFileOf(reinterpret_cast<const void*>(slot));
}

// The file names of every object loaded in the process.
inline std::vector<std::string> LoadedObjects() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            static_cast<std::vector<std::string>*>(data)->push_back(
                info->dlpi_name != nullptr ? info->dlpi_name : "");
            return 0;
        },
        &names);
    return names;
}

// Drops every reference of every binding and closes a libopus left alone, so the next test
// starts with nothing loaded.
inline void UnloadAllBindings() {
    while (PortAudioRefs > 0) {
        PortAudioUnload();
    }
    while (Mpg123Refs > 0) {
        Mpg123Unload();
    }
    while (FdkAacRefs > 0) {
        FdkAacUnload();
    }
    while (OpusFileRefs > 0) {
        OpusUnload();
    }
    while (SoundTouchRefs > 0) {
        SoundTouchUnload();
    }
    OpusLib.Close();
}

// A scratch folder, removed with what it holds.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lorvane-libs-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool Ok() const { return !path_.empty(); }
    // The folder with a trailing "/".
    std::string Path() const { return path_ + "/"; }
    // Copies a file into the folder (a copy, not a link, so that the dynamic linker sees a
    // file of its own); returns the copy's path.
    std::string Copy(const std::string& from, const std::string& name) const {
        std::filesystem::copy_file(from, Path() + name,
                                   std::filesystem::copy_options::overwrite_existing);
        return Path() + name;
    }
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path() + name, std::ios::binary) << text;
        return Path() + name;
    }

private:
    std::string path_;
};

} // namespace libtest
