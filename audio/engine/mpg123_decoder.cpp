/*
 * Decodes a web input's MPEG audio with libmpg123, which pulls its bytes from the input's pipe
 * through replaced read and seek callbacks. Set-up builds the decoder in a fixed order: handle,
 * output format, pipe reader, metadata interval, open, then the query that parses the first frame.
 * Only after that query are the channel count, the block buffer and the decoder kind recorded for
 * the player loop, which then reads and seeks through the same handle. The library's entry points
 * are pointers that can be null once it is unloaded, so calls that may come that late test them
 * first.
 */
#include "engine/mpg123_decoder.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/decoder_set_up.h"
#include "engine/pipe_reader.h"
#include "engine/sample_block.h"
#include "engine/streams.h"
#include "platform/call_queue.h"

namespace {

// Both waits count against the limit below: 500 ms plus a full 1500 ms leave about 6 s for opening
// and finding the first frame.
constexpr int kMpg123SettleMs = 500;
constexpr int kIcyQueueWaitMs = 1500;
// The whole set-up, its search for the first frame included, ends within the window's 8 s
// start watchdog: a server that trickles bytes which never make a frame would otherwise
// freeze the window for the general set-up bound.
constexpr auto kMpg123SetUpTimeLimit = std::chrono::seconds(8);

} // namespace

bool Mpg123Decoder::Create() {
    int error = 0;
    handle_.reset(Mpg123Api.mpg123_new(nullptr, &error));
    // The handle is owned before the error is looked at, so one returned along with an error is
    // still released.
    if (error != MPG123_OK) {
        handle_.reset();
    }
    return handle_ != nullptr;
}

// A new handle accepts many formats and would follow the stream. Clearing them and adding one
// leaves 44100 Hz stereo in the chosen encoding, so a mono stream comes out as two channels.
bool Mpg123Decoder::ForceOutput(std::int32_t sampleKind) {
    if (Mpg123Api.mpg123_format_none(handle_.get()) != MPG123_OK) {
        return false;
    }
    const int encoding = sampleKind == kSampleFloat32 ? MPG123_ENC_FLOAT_32
                         : sampleKind == kSampleInt32 ? MPG123_ENC_SIGNED_32
                         : sampleKind == kSampleInt16 ? MPG123_ENC_SIGNED_16
                                                      : 0;
    return encoding == 0 ||
           Mpg123Api.mpg123_format(handle_.get(), 44100, MPG123_STEREO, encoding) == MPG123_OK;
}

bool Mpg123Decoder::UsePipeReader() {
    // Must precede Open, which hands the pipe to these callbacks. The null clean-up callback means
    // that closing the handle leaves the pipe to its owner.
    return Mpg123Api.mpg123_replace_reader_handle(handle_.get(), &PipeReaderRead, &PipeReaderSeek,
                                                  nullptr) == MPG123_OK;
}

bool Mpg123Decoder::SetIcyInterval(long interval) {
    return Mpg123Api.mpg123_param(handle_.get(), MPG123_ICY_INTERVAL, interval, 0.0) == MPG123_OK;
}

bool Mpg123Decoder::Open(PipeReadStream& pipe) {
    return Mpg123Api.mpg123_open_handle(handle_.get(), &pipe) == MPG123_OK;
}

bool Mpg123Decoder::QueryChannels(int& channels) {
    long rate = 0;
    int encoding = 0;
    return Mpg123Api.mpg123_getformat(handle_.get(), &rate, &channels, &encoding) == MPG123_OK;
}

bool Mpg123Decoder::ForceFloat() {
    // Adds to the handle's flags rather than replacing them.
    return Mpg123Api.mpg123_param(handle_.get(), MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT, 0.0) ==
           MPG123_OK;
}

std::size_t Mpg123Decoder::Read(void* buffer, std::size_t bytes) {
    if (Mpg123Api.mpg123_read == nullptr) {
        return 0; // the library is gone: the input ends
    }
    std::size_t done = 0;
    const int result = Mpg123Api.mpg123_read(handle_.get(), buffer, bytes, &done);
    // mpg123 can announce a new format before delivering any samples. Returning that 0 would pass
    // for the end of the input, so one more read fetches the data.
    if (result == MPG123_NEW_FORMAT && done == 0) {
        Mpg123Api.mpg123_read(handle_.get(), buffer, bytes, &done);
    }
    return done;
}

int Mpg123Decoder::Icy(char** text) {
    return Mpg123Api.mpg123_icy != nullptr ? Mpg123Api.mpg123_icy(handle_.get(), text) : MPG123_ERR;
}

// The position counts PCM frames from the start, not MPEG frames: 44100 is one second in at 44100
// Hz.
void Mpg123Decoder::SeekToFrame(std::int64_t frame) {
    if (Mpg123Api.mpg123_seek != nullptr) {
        Mpg123Api.mpg123_seek(handle_.get(), frame, SEEK_SET); // the result is not looked at
    }
}

// Closing a handle that mpg123 never opened does nothing.
void Mpg123Decoder::Closer::operator()(mpg123_handle* handle) const noexcept {
    if (Mpg123Api.mpg123_close != nullptr) {
        Mpg123Api.mpg123_close(handle);
    }
    if (Mpg123Api.mpg123_delete != nullptr) {
        Mpg123Api.mpg123_delete(handle);
    }
}

bool SetUpMpg123Input(Tovra_InStream& input, std::int32_t targetOutput, std::int32_t sampleKind,
                      std::int32_t blockFrames, bool icyWanted) {
    const auto deadline = std::chrono::steady_clock::now() + kMpg123SetUpTimeLimit;
    std::this_thread::sleep_for(std::chrono::milliseconds(kMpg123SettleMs));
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
    // Lives until the function returns, so it covers both the open and the format query; it gets
    // only the time the waits above have left.
    const SetUpReadBound bound(*input.PipeReadStream_, 0,
                               deadline - std::chrono::steady_clock::now());
    const bool opened = decoder.Open(*input.PipeReadStream_);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!opened) {
        return false;
    }
    data.RequestFrames = blockFrames == -1 ? 1024 : blockFrames;
    data.TargetOutput = targetOutput;

    int channels = 0;
    // The query reads the stream's first frame through the pipe: it blocks until data comes.
    if (!decoder.QueryChannels(channels)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!decoder.QueryChannels(channels)) {
            return false;
        }
    }
    if (channels <= 0) {
        return false;
    }
    data.ChannelCount = channels;
    // Sized in floats whatever the sample kind: 2 channels of 1024 frames give 2048 elements, 8192
    // bytes, room for 4096 16-bit values.
    data.Samples.assign(static_cast<std::size_t>(data.ChannelCount) *
                            static_cast<std::size_t>(data.RequestFrames),
                        0.0f);
    data.DecoderKind = kDecoderMpg123;
    data.BytesPerSample = data.SampleKind == kSampleInt16 ? 2 : 4;
    data.SourceRate = data.SampleRate;
    // Integer kinds skip the flag and succeed here; for floats its result decides the set-up.
    return data.SampleKind != kSampleFloat32 || decoder.ForceFloat();
}
