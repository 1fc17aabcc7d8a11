#pragma once
// What the three decoders' set-ups (mpg123_decoder.cpp, fdkaac_decoder.cpp,
// opusfile_decoder.cpp) share: their result, the bound on their reads of the pipe and the
// default sample kind. GUI thread, inside a web input's add.

#include <chrono>
#include <cstdint>

#include "engine/sample_block.h"
#include "platform/pipe_stream.h"

// Failed undoes the add; KeptDisabled (an Opus stream that opusfile refused with
// OP_EBADHEADER) keeps the input, disabled, until the end of play releases its reader and
// pipe.
enum class DecoderSetUp { Done, Failed, KeptDisabled };

// The set-up reads of a decoder (its search for the first frame or page) are bounded: by
// the bytes that arrive without audio it recognises, more than any real station sends
// before its first frame or page, and by time, for a server that trickles what never
// decodes; a slow low-bitrate station still opens within it. Past the bound the add fails.
constexpr std::int64_t kSetUpBytesWithoutAudio = 512 * 1024;
constexpr auto kSetUpTimeLimit = std::chrono::seconds(30);

// Bounds the pipe reads of a decoder's set-up for its lifetime; `expectedBytes` are read
// by the set-up on top of what it searches through (the Opus first bytes).
class SetUpReadBound {
public:
    SetUpReadBound(PipeReadStream& pipe, std::int64_t expectedBytes,
                   std::chrono::steady_clock::duration timeLimit = kSetUpTimeLimit)
        : pipe_(pipe) {
        pipe_.BoundReads(expectedBytes + kSetUpBytesWithoutAudio,
                         std::chrono::steady_clock::now() + timeLimit);
    }
    ~SetUpReadBound() { pipe_.UnboundReads(); }
    SetUpReadBound(const SetUpReadBound&) = delete;
    SetUpReadBound& operator=(const SetUpReadBound&) = delete;
    bool Reached() const { return pipe_.BoundReached(); }

private:
    PipeReadStream& pipe_;
};

inline std::int32_t SampleKindOrDefault(std::int32_t sampleKind) {
    return sampleKind == -1 ? kSampleInt16 : sampleKind;
}
