// The web input: a pipe, a reader thread that copies the stream's body into it, and the
// decoder (mpg123, opusfile or fdk-aac) that the player loop reads the pipe through.
//
// AddWebInput runs on the GUI thread before the player is started and blocks it for its
// waits and first reads. A failed add leaves nothing behind: the reader is stopped before
// the pipe is closed, the decoder is released and the input is removed.

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "engine/player_loop.h"
#include "engine/web_format.h"
#include "platform/call_queue.h"

namespace {

// What an Opus input keeps in DecoderHandle: a non-null marker never handed to a library.
constexpr const char kOpusDecoderMarker[] = "opusurl";

constexpr int kFormatPolls = 20;
constexpr int kFormatPollMs = 300;
constexpr int kAacSettleMs = 3000;
constexpr int kMpg123SettleMs = 500;
constexpr int kIcyQueueWaitMs = 1500;
constexpr int kAacMaxFailedFrames = 256;
// The largest frame fdk-aac delivers, in 16-bit values: 2048 frames of 8 channels.
constexpr std::size_t kAacMaxFrameValues = 2048u * 8u;

// The set-up reads of a decoder (its search for the first frame or page) are bounded: by
// the bytes that arrive without audio it recognises, more than any real station sends
// before its first frame or page, and by time, for a server that trickles what never
// decodes; a slow low-bitrate station still opens within it. Past the bound the add fails.
constexpr std::int64_t kSetUpBytesWithoutAudio = 512 * 1024;
constexpr auto kSetUpTimeLimit = std::chrono::seconds(30);

void SleepMs(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Holds a half-made web input. Unless Keep() is called, its destruction undoes the add:
// stops the reader (its thread has ended when that returns), closes both pipe ends, frees
// the reader, releases the decoder opened so far and removes the input from the player.
class PendingWebInput {
public:
    PendingWebInput(Tovra_Player& player, Tovra_InStream& input) : player_(player), input_(input) {}
    PendingWebInput(const PendingWebInput&) = delete;
    PendingWebInput& operator=(const PendingWebInput&) = delete;
    ~PendingWebInput() {
        if (kept_) {
            return;
        }
        if (input_.WebReader) {
            input_.WebReader->StopReading();
        }
        input_.PipeReadStream_.reset();
        input_.PipeWriteStream_.reset();
        input_.WebReader.reset();
        ReleaseInputDecoder(input_);
        if (!player_.Inputs.empty() && player_.Inputs.back().get() == &input_) {
            player_.Inputs.pop_back();
        }
    }
    void Keep() { kept_ = true; }

private:
    Tovra_Player& player_;
    Tovra_InStream& input_;
    bool kept_ = false;
};

// Bounds the pipe reads of a decoder's set-up for its lifetime; `expectedBytes` are read
// by the set-up on top of what it searches through (the Opus first bytes).
class SetUpReadBound {
public:
    SetUpReadBound(PipeReadStream& pipe, std::int64_t expectedBytes) : pipe_(pipe) {
        pipe_.BoundReads(expectedBytes + kSetUpBytesWithoutAudio,
                         std::chrono::steady_clock::now() + kSetUpTimeLimit);
    }
    ~SetUpReadBound() { pipe_.UnboundReads(); }
    SetUpReadBound(const SetUpReadBound&) = delete;
    SetUpReadBound& operator=(const SetUpReadBound&) = delete;
    bool Reached() const { return pipe_.BoundReached(); }

private:
    PipeReadStream& pipe_;
};

std::int32_t SampleKindOrDefault(std::int32_t sampleKind) {
    return sampleKind == -1 ? kSampleInt16 : sampleKind;
}

// Decodes until the first frame with audio, so that the stream's own rate and channel
// count are known before the device output is opened. The frame's values wait in the
// decoder for the first round; bytes it did not take stay pending there.
bool DecodeFirstAacFrame(Tovra_InStream& input) {
    FdkAacDecoder& decoder = input.FdkAac;
    decoder.BeginBlock();
    if (decoder.NextFrame(*input.PipeReadStream_, false, kAacMaxFailedFrames) !=
        FdkAacDecoder::Frame::Decoded) {
        return false;
    }
    const INT_PCM* values = decoder.FrameValues();
    decoder.PendingValues().assign(values, values + decoder.FrameValueCount());
    Tovra_Data& data = input.StreamData;
    data.SampleRate = static_cast<double>(decoder.Info().sampleRate);
    data.SourceRate = data.SampleRate;
    data.ChannelCount = decoder.Info().numChannels;
    return true;
}

bool SetUpAac(Tovra_InStream& input, std::int32_t targetOutput, std::int32_t sampleKind,
              std::int32_t blockFrames) {
    SleepMs(kAacSettleMs);
    if (!input.WebReader->ReaderActive.load(std::memory_order_acquire)) {
        return false;
    }
    if (!FdkAacLib.IsOpen()) {
        return false; // its entry points are unset and must not be called
    }
    Tovra_Data& data = input.StreamData;
    data.RequestFrames = blockFrames == -1 ? 65536 : blockFrames;
    const bool opened = input.FdkAac.Open(std::max<std::size_t>(
        static_cast<std::size_t>(data.RequestFrames) * 2, kAacMaxFrameValues));
    data.DecoderHandle = input.FdkAac.Native();
    if (!opened) {
        return false;
    }
    {
        const SetUpReadBound bound(*input.PipeReadStream_, 0);
        if (!DecodeFirstAacFrame(input)) {
            return false;
        }
    }
    data.SampleKind = SampleKindOrDefault(sampleKind);
    // ReadCount counts the block's 16-bit values; the channel count turns it into frames.
    data.BytesPerSample = static_cast<std::uint8_t>(data.ChannelCount);
    data.Samples.assign(static_cast<std::size_t>(data.ChannelCount) *
                            static_cast<std::size_t>(data.RequestFrames),
                        0.0f);
    data.TargetOutput = targetOutput;
    data.DecoderKind = kDecoderFdkAac;
    return true;
}

// The result of an Opus set-up that failed with OP_EBADHEADER: the input stays, disabled,
// until the end of play releases its reader and pipe.
enum class OpusSetUp { Done, Failed, KeptDisabled };

OpusSetUp SetUpOpus(Tovra_InStream& input, std::int32_t targetOutput, std::int32_t sampleKind,
                    std::int32_t block) {
    if (!input.WebReader->ReaderActive.load(std::memory_order_acquire) || !OpusFileLib.IsOpen()) {
        return OpusSetUp::Failed;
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
        return error == OP_EBADHEADER && !bound.Reached() ? OpusSetUp::KeptDisabled
                                                          : OpusSetUp::Failed;
    }
    if (input.OpusFile.LinkCount() != 1) {
        return OpusSetUp::Failed;
    }
    data.ChannelCount = input.OpusFile.ChannelCount();
    if (data.ChannelCount <= 0) {
        return OpusSetUp::Failed;
    }
    data.SampleKind = SampleKindOrDefault(sampleKind);
    data.RequestFrames = block;
    data.SampleRate = 48000.0;
    data.SourceRate = data.SampleRate;
    data.BytesPerSample = 1;
    data.Samples.assign(static_cast<std::size_t>(data.RequestFrames), 0.0f);
    data.TargetOutput = targetOutput;
    data.DecoderKind = kDecoderOpusFile;
    return OpusSetUp::Done;
}

bool SetUpMpg123(Tovra_InStream& input, std::int32_t targetOutput, std::int32_t sampleKind,
                 std::int32_t blockFrames, bool icyWanted) {
    SleepMs(kMpg123SettleMs);
    TThreadHttpGetter& reader = *input.WebReader;
    if (!reader.ReaderActive.load(std::memory_order_acquire)) {
        return false;
    }
    if (reader.IcyWanted.load(std::memory_order_acquire)) {
        RunQueuedMainThreadCalls(kIcyQueueWaitMs);
    }
    if (!Mpg123Lib.IsOpen()) {
        return false; // its entry points are unset and must not be called
    }
    Tovra_Data& data = input.StreamData;
    Mpg123Decoder& decoder = input.Mpg123;
    const bool created = decoder.Create();
    data.DecoderHandle = decoder.Native();
    if (!created) {
        return false;
    }
    data.SampleKind = SampleKindOrDefault(sampleKind);
    if (!decoder.ForceOutput(data.SampleKind) || !decoder.UsePipeReader()) {
        return false;
    }
    // The interval is read once, here. A negative icy-metaint from a server means no
    // metadata, as 0 does.
    if (icyWanted && !decoder.SetIcyInterval(static_cast<long>(std::max<std::int64_t>(
                         reader.IcyMetaInt.load(std::memory_order_acquire), 0)))) {
        return false;
    }
    const SetUpReadBound bound(*input.PipeReadStream_, 0);
    const bool opened = decoder.Open(*input.PipeReadStream_);
    SleepMs(10);
    if (!opened) {
        return false;
    }
    data.RequestFrames = blockFrames == -1 ? 1024 : blockFrames;
    data.TargetOutput = targetOutput;

    int channels = 0;
    // The query reads the stream's first frame through the pipe: it blocks until data comes.
    if (!decoder.QueryChannels(channels)) {
        SleepMs(50);
        if (!decoder.QueryChannels(channels)) {
            return false;
        }
    }
    if (channels <= 0) {
        return false;
    }
    data.ChannelCount = channels;
    data.Samples.assign(static_cast<std::size_t>(data.ChannelCount) *
                            static_cast<std::size_t>(data.RequestFrames),
                        0.0f);
    data.DecoderKind = kDecoderMpg123;
    data.BytesPerSample = data.SampleKind == kSampleInt16 ? 2 : 4;
    data.SourceRate = data.SampleRate;
    return data.SampleKind != kSampleFloat32 || decoder.ForceFloat();
}

} // namespace

std::int32_t Tovra_Player::AddWebInput(const char* url, std::int32_t targetOutput,
                                       std::int32_t sampleKind, std::int32_t blockFrames,
                                       std::int32_t forcedFormat, bool icyWanted) {
    if (blockFrames < 1 && blockFrames != -1) {
        return -1; // no block can be read in that size
    }
    const std::string address = url != nullptr ? url : "";
    const std::int32_t block = blockFrames == -1 ? 4096 : blockFrames;

    Inputs.push_back(std::make_unique<Tovra_InStream>());
    const auto index = static_cast<std::int32_t>(Inputs.size() - 1);
    Tovra_InStream& input = *Inputs.back();
    Tovra_Data& data = input.StreamData;
    PendingWebInput pending(*this, input);
    data.EndpointKind = kEndpointWeb;

    int readFd = -1;
    int writeFd = -1;
    if (!OpenPipe(readFd, writeFd)) {
        return -1;
    }
    input.PipeReadHandle = readFd;
    input.PipeWriteHandle = writeFd;
    input.PipeReadStream_ = std::make_unique<PipeReadStream>(readFd);
    input.PipeWriteStream_ = std::make_unique<PipeWriteStream>(writeFd);

    input.WebReader = std::make_unique<TThreadHttpGetter>(address, input.PipeWriteStream_.get());
    TThreadHttpGetter& reader = *input.WebReader;
    reader.IcyWanted.store(icyWanted, std::memory_order_release);
    reader.Start();

    // A reader that has ended will not find a format any more: stop waiting then.
    for (int poll = 0; poll < kFormatPolls; ++poll) {
        if (reader.DetectedFormat.load(std::memory_order_acquire) != StreamFormat::Unknown ||
            !reader.ReaderActive.load(std::memory_order_acquire)) {
            break;
        }
        SleepMs(kFormatPollMs);
    }
    if (!reader.ReaderActive.load(std::memory_order_acquire)) {
        return -1;
    }
    // A forced format overrides the reader's; any other value than the four chooses none.
    const auto forced = static_cast<WebFormat>(forcedFormat);
    const WebFormat format =
        forced == WebFormat::Unknown
            ? WebFormatOf(reader.DetectedFormat.load(std::memory_order_acquire))
            : forced;
    const bool aac = format == WebFormat::Aac;
    const bool opus = format == WebFormat::Opus;
    const bool mp3 = format == WebFormat::Mp3;

    data.RunState.store(RunStateCode::Playing, std::memory_order_release);
    data.Position = 0;
    data.ReadCount = 0;
    data.CanSeek = false;
    if (aac) {
        if (!SetUpAac(input, targetOutput, sampleKind, blockFrames)) {
            return -1;
        }
    } else if (opus) {
        const OpusSetUp result = SetUpOpus(input, targetOutput, sampleKind, block);
        if (result == OpusSetUp::KeptDisabled) {
            pending.Keep();
            return -1;
        }
        if (result != OpusSetUp::Done) {
            return -1;
        }
    } else if (mp3) {
        if (!SetUpMpg123(input, targetOutput, sampleKind, blockFrames, icyWanted)) {
            return -1;
        }
    } else {
        return -1; // no format known, none forced
    }

    SleepMs(10);
    if (data.DecoderKind == kDecoderNone) {
        return -1;
    }
    data.Enabled = true;
    pending.Keep();
    return index;
}
