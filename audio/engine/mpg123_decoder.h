#pragma once
// An mpg123 decoder that reads a web input's pipe, owned: move-only, closed and deleted when
// released or destroyed. The web input creates and opens it on the GUI thread; from Start on
// the player thread alone reads it, and the end of play releases it there.

#include "bindings/mpg123_binding.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class PipeReadStream;
class Tovra_InStream;

class Mpg123Decoder {
public:
    // mpg123_new with the default decoder; false when it gives none.
    bool Create();
    // The output forced to 44100 Hz stereo in the encoding of the sample kind (a kind without
    // one enables no output format, so that the format query fails); false when a call fails.
    bool ForceOutput(std::int32_t sampleKind);
    // The pipe reader functions as the way to the source; false when refused.
    bool UsePipeReader();
    // The ICY interval of the stream's metadata blocks; false when refused.
    bool SetIcyInterval(long interval);
    // Opens the pipe as the source; false when mpg123 refuses it.
    bool Open(PipeReadStream& pipe);
    // The channel count of the stream's first frame, which mpg123 reads through the pipe (it
    // blocks until data comes); false when the query fails.
    bool QueryChannels(int& channels);
    // Float output for the float kind's blocks; false when the flag is refused.
    bool ForceFloat();

    // Decodes up to `bytes` bytes into buffer, blocking while the pipe is empty: the bytes
    // delivered. A new-format notice (the format is fixed) does not end the stream.
    std::size_t Read(void* buffer, std::size_t bytes);
    // mpg123_icy: the decoder's latest ICY text (owned by the decoder) and its result.
    int Icy(char** text);
    void SeekToFrame(std::int64_t frame);

    mpg123_handle* Native() const { return handle_.get(); }
    // Closes and deletes the handle (calls nothing of an unloaded library).
    void Release() noexcept { handle_.reset(); }

private:
    struct Closer {
        void operator()(mpg123_handle* handle) const noexcept;
    };
    std::unique_ptr<mpg123_handle, Closer> handle_;
};

// A web input's MP3 set-up (GUI thread, inside the add): the decoder created, its output
// forced to the sample kind, the pipe opened as its source with the ICY interval, and the
// stream's first frame read for its channel count; the stream record then set for the loop.
// False when any step fails; the add then undoes what was made.
bool SetUpMpg123Input(Tovra_InStream& input, std::int32_t targetOutput, std::int32_t sampleKind,
                      std::int32_t blockFrames, bool icyWanted);
