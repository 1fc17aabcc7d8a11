/*
 * Looks up the diagnostic setters of ALSA and JACK by name in the copies already loaded and hands
 * each one an empty function, passing over a library or setter that is not found.
 */
#include "bindings/sound_layer_quiet.h"

#include <cstdarg> // alsa/error.h needs va_list
#include <initializer_list>

#include <alsa/error.h>
#include <dlfcn.h>
#include <jack/jack.h>

namespace {

extern "C" void SilentAlsaDiagnostic(const char*, int, const char*, int, const char*, ...) {}
extern "C" void SilentJackDiagnostic(const char*) {}

// A library already in the process, held while its setters are called; never one that
// this would load.
class LoadedLibrary {
public:
    // With RTLD_NOLOAD, dlopen returns null for a library not yet loaded; otherwise it adds a
    // reference, which the destructor gives back.
    explicit LoadedLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOLOAD | RTLD_NOW)) {}
    ~LoadedLibrary() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    // A copy would give the same reference back twice.
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    template <typename Function> Function Find(const char* name) const {
        return handle_ != nullptr ? reinterpret_cast<Function>(dlsym(handle_, name)) : nullptr;
    }

private:
    void* handle_;
};

} // namespace

void SilenceSoundLayerDiagnostics() {
    const LoadedLibrary alsa("libasound.so.2");
    if (const auto setHandler =
            alsa.Find<decltype(&snd_lib_error_set_handler)>("snd_lib_error_set_handler")) {
        setHandler(&SilentAlsaDiagnostic);
    }
    const LoadedLibrary jack("libjack.so.0");
    for (const char* setter : {"jack_set_error_function", "jack_set_info_function"}) {
        // Both JACK setters take a callback of type void(const char*), so the first one's pointer
        // type fits either name.
        if (const auto setFunction = jack.Find<decltype(&jack_set_error_function)>(setter)) {
            setFunction(&SilentJackDiagnostic);
        }
    }
}
