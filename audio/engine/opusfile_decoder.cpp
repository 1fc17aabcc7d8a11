#include "engine/opusfile_decoder.h"

namespace {
// Holes read past in one read. Each hole is a page taken from the pipe, so the read moves on;
// the bound only keeps a stream of nothing but damage from holding the player's round.
constexpr int kHolesPerRead = 64;
} // namespace

int OpusFileDecoder::Open(void* source, const unsigned char* firstBytes, std::size_t size) {
    int error = 0;
    file_.reset(OpusFileApi.op_test_callbacks(source, &bindings::OpusFileCallbacks, firstBytes,
                                              size, &error));
    if (error == 0 && file_ != nullptr) {
        error = OpusFileApi.op_test_open(file_.get());
    } else if (error == 0) {
        error = OP_EFAULT;
    }
    if (error != 0) {
        Release();
    }
    return error;
}

int OpusFileDecoder::LinkCount() const {
    return OpusFileApi.op_link_count(file_.get());
}

int OpusFileDecoder::ChannelCount() const {
    return OpusFileApi.op_channel_count(file_.get(), 0);
}

template <typename ReadOnce> int OpusFileDecoder::ReadPastHoles(ReadOnce readOnce) {
    int result = readOnce();
    for (int holes = 1; result == OP_HOLE && holes <= kHolesPerRead; ++holes) {
        result = readOnce();
    }
    return result;
}

int OpusFileDecoder::ReadFloat(float* buffer, int room) {
    if (OpusFileApi.op_read_float == nullptr) {
        return 0; // the library is gone: the input ends
    }
    return ReadPastHoles(
        [&] { return OpusFileApi.op_read_float(file_.get(), buffer, room, nullptr); });
}

int OpusFileDecoder::ReadInt16(opus_int16* buffer, int room) {
    if (OpusFileApi.op_read == nullptr) {
        return 0;
    }
    return ReadPastHoles([&] { return OpusFileApi.op_read(file_.get(), buffer, room, nullptr); });
}

void OpusFileDecoder::SeekToFrame(std::int64_t frame) {
    if (OpusFileApi.op_pcm_seek != nullptr) {
        OpusFileApi.op_pcm_seek(file_.get(), frame); // the result is not looked at
    }
}

void OpusFileDecoder::Freer::operator()(OggOpusFile* file) const noexcept {
    if (OpusFileApi.op_free != nullptr) {
        OpusFileApi.op_free(file);
    }
}
