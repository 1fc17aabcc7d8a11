#pragma once
// A SoundTouch instance of a plugin, owned: the tempo/pitch processor or the beat detector;
// move-only, destroyed when released or destroyed. AttachPlugin creates it on the GUI
// thread; from Start on the player thread alone calls into it, and the end of play releases
// it.

#include <memory>

class SoundTouchInstance {
public:
    enum class Kind { TempoPitch, BeatDetector };

    // A new instance of the kind (the beat detector for channels and sampleRate); false when
    // SoundTouch gives none.
    bool Create(Kind kind, int channels, int sampleRate);
    void* Native() const { return handle_.get(); }
    // Clears and destroys the instance (calls nothing of an unloaded library).
    void Release() noexcept { handle_.reset(); }

private:
    struct Destroyer {
        Kind kind;
        void operator()(void* handle) const noexcept;
    };
    std::unique_ptr<void, Destroyer> handle_{nullptr, Destroyer{Kind::TempoPitch}};
};
