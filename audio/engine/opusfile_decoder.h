#pragma once
// An opusfile decoder of an Ogg Opus stream read from a web input's pipe, owned: move-only,
// freed when released or destroyed. The web input opens it on the GUI thread; from Start on
// the player thread alone reads it, and the end of play releases it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bindings/opusfile_binding.h"
#include "engine/decoder_set_up.h"

class OpusFileDecoder {
public:
    // op_test_callbacks on the stream's first bytes (opusfile keeps no pointer to them) and
    // the source read through the pipe callbacks, then op_test_open: 0, or opusfile's error
    // (the decoder is then released).
    int Open(void* source, const unsigned char* firstBytes, std::size_t size);
    int LinkCount() const;
    int ChannelCount() const; // of link 0

    // Decodes at most one packet into buffer, room values per channel: the frames decoded, 0
    // at the end of the stream, or opusfile's error. A hole in the data (a damaged or lost
    // page) is read past, as opusfile decodes on after it; a read that meets nothing but
    // holes gives OP_HOLE.
    int ReadFloat(float* buffer, int room);
    int ReadInt16(opus_int16* buffer, int room);
    void SeekToFrame(std::int64_t frame);

    OggOpusFile* Native() const { return file_.get(); }
    // Frees the decoder (calls nothing of an unloaded library).
    void Release() noexcept { file_.reset(); }

private:
    template <typename ReadOnce> int ReadPastHoles(ReadOnce readOnce);

    struct Freer {
        void operator()(OggOpusFile* file) const noexcept;
    };
    std::unique_ptr<OggOpusFile, Freer> file_;
};

class Tovra_InStream;

// A web input's Opus set-up (GUI thread, inside the add): the stream's first bytes read (at
// most `block` * 4), opusfile opened on them with the pipe as its source, a single link
// with channels required; the stream record then set for the loop. OP_EBADHEADER keeps the
// input, disabled.
DecoderSetUp SetUpOpusFileInput(Tovra_InStream& input, std::int32_t targetOutput,
                                std::int32_t sampleKind, std::int32_t block);
