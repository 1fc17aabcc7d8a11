#include "engine/opusfile_decoder.h"

#include "engine/decoder_set_up.h"
#include "engine/streams.h"

namespace {
// What an Opus input keeps in DecoderHandle: a non-null marker never handed to a library.
constexpr const char kOpusDecoderMarker[] = "opusurl";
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

DecoderSetUp SetUpOpusFileInput(Tovra_InStream& input, std::int32_t targetOutput,
                                std::int32_t sampleKind, std::int32_t block) {
    if (!input.WebReader->ReaderActive.load(std::memory_order_acquire) || !OpusFileLib.IsOpen()) {
        return DecoderSetUp::Failed;
    }
    Tovra_Data& data = input.StreamData;
    // opusfile gets exactly the bytes that arrived: a short read (the stream ended, or the
    // bound cut it) is not padded with zeros it would take for stream data.
    const auto wanted = static_cast<std::size_t>(block) * 4;
    const SetUpReadBound bound(*input.PipeReadStream_, static_cast<std::int64_t>(wanted));
    data.FirstBytes.assign(wanted, 0);
    std::size_t arrived = 0;
    while (arrived < wanted) {
        const std::int64_t count =
            input.PipeReadStream_->Read(data.FirstBytes.data() + arrived, wanted - arrived);
        if (count <= 0) {
            break;
        }
        arrived += static_cast<std::size_t>(count);
    }
    data.FirstBytes.resize(arrived);
    data.DecoderHandle = const_cast<char*>(kOpusDecoderMarker);

    const int error =
        input.OpusFile.Open(&input.PipeReadStream_, data.FirstBytes.data(), data.FirstBytes.size());
    data.OpusHandle = input.OpusFile.Native();
    if (error != 0) {
        // A stream cut off by the bound is given up whatever opusfile made of it.
        return error == OP_EBADHEADER && !bound.Reached() ? DecoderSetUp::KeptDisabled
                                                          : DecoderSetUp::Failed;
    }
    if (input.OpusFile.LinkCount() != 1) {
        return DecoderSetUp::Failed;
    }
    data.ChannelCount = input.OpusFile.ChannelCount();
    if (data.ChannelCount <= 0) {
        return DecoderSetUp::Failed;
    }
    data.SampleKind = SampleKindOrDefault(sampleKind);
    data.RequestFrames = block;
    data.SampleRate = 48000.0;
    data.SourceRate = data.SampleRate;
    data.BytesPerSample = 1;
    data.Samples.assign(static_cast<std::size_t>(data.RequestFrames), 0.0f);
    data.TargetOutput = targetOutput;
    data.DecoderKind = kDecoderOpusFile;
    return DecoderSetUp::Done;
}
