#pragma once
// A PortAudio output stream, owned: move-only; open, start, the blocking write, stop and
// close in one place, and closed when destroyed. The device output opens it on the GUI
// thread; Start starts it before the player thread exists; from then on the player thread
// alone writes, stops, starts again and closes it (at the end of play).

#include <memory>

#include <portaudio.h>

class DeviceStream {
public:
    // A blocking output stream with these parameters, clipping off; PortAudio's result.
    PaError Open(const PaStreamParameters& parameters, double sampleRate,
                 unsigned long framesPerBuffer);
    PaError Start();
    // The blocking write that paces the player loop; its result is not looked at.
    void Write(const void* frames, unsigned long count);
    // Stops the stream, which stays open for a later Start.
    void Stop();
    // Stops and closes the stream (calls nothing of an unloaded library).
    void Close() noexcept { stream_.reset(); }

    bool IsOpen() const { return stream_ != nullptr; }
    PaStream* Native() const { return stream_.get(); }

private:
    struct Closer {
        void operator()(PaStream* stream) const noexcept;
    };
    std::unique_ptr<PaStream, Closer> stream_;
};
