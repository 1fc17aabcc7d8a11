/*
 * Makes and frees SoundTouch handles through a table of entry points, testing each for null before
 * the call; the kind stored beside the handle picks the matching destroy function.
 */
#include "engine/soundtouch_instance.h"

#include "bindings/soundtouch_binding.h"

bool SoundTouchInstance::Create(Kind kind, int channels, int sampleRate) {
    void* handle = nullptr;
    // A missing entry point leaves the handle null, so Create returns false; this kind ignores
    // channels and sampleRate.
    if (kind == Kind::TempoPitch && SoundTouchApi.soundtouch_createInstance != nullptr) {
        handle = SoundTouchApi.soundtouch_createInstance();
    } else if (kind == Kind::BeatDetector && SoundTouchApi.bpm_createInstance != nullptr) {
        handle = SoundTouchApi.bpm_createInstance(channels, sampleRate);
    }
    // An instance already held is destroyed here, after the new one exists and still under its own
    // kind, because the move assignment resets the pointer before it replaces the deleter.
    handle_ = std::unique_ptr<void, Destroyer>(handle, Destroyer{kind});
    return handle_ != nullptr;
}

void SoundTouchInstance::Destroyer::operator()(void* handle) const noexcept {
    if (kind == Kind::TempoPitch) {
        if (SoundTouchApi.soundtouch_clear != nullptr) {
            SoundTouchApi.soundtouch_clear(handle);
        }
        if (SoundTouchApi.soundtouch_destroyInstance != nullptr) {
            SoundTouchApi.soundtouch_destroyInstance(handle);
        }
    } else if (SoundTouchApi.bpm_destroyInstance != nullptr) {
        SoundTouchApi.bpm_destroyInstance(handle);
    }
}
