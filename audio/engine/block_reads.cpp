// The block reads of the player loop, one per decoder: one block of the input's current
// round in the kind the web input set up, with ReadCount counted in the decoder's terms. They
// block while the pipe is empty. Player thread only.

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/player_loop.h"

namespace {

// Consecutive decoder results that give no output before a round gives up on the stream.
constexpr int kAacMaxFailedFrames = 32;

// Moves up to `room` values from `from` (its front) onto `to`.
void TakeValues(std::vector<std::int16_t>& from, std::vector<std::int16_t>& to, std::size_t room) {
    const std::size_t count = std::min(from.size(), room);
    to.insert(to.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count));
    from.erase(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count));
}

// The decoded values written into the block in the input's kind: 16-bit as they are, the
// float kinds scaled by 1/32768, the 32-bit integer kind from those floats.
void StoreBlock(Tovra_Data& data, const std::vector<std::int16_t>& values) {
    switch (data.SampleKind) {
    case kSampleFloat32:
    case kSampleInt32: {
        const std::size_t count = std::min(values.size(), data.Samples.size());
        for (std::size_t k = 0; k < count; ++k) {
            const auto scaled =
                static_cast<float>(static_cast<double>(values[k]) * (1.0 / 32768.0));
            if (data.SampleKind == kSampleFloat32) {
                data.Samples[k] = scaled;
            } else {
                Int32View(data.Samples)[k] = FloatToInt32(scaled);
            }
        }
        break;
    }
    default: {
        const std::size_t bytes =
            std::min(values.size() * sizeof(std::int16_t), data.Samples.size() * sizeof(float));
        std::memcpy(data.Samples.data(), values.data(), bytes);
        break;
    }
    }
}

// The latest ICY text, copied here so that the GUI never calls into a decoder this thread
// is using.
void CopyIcyText(Tovra_InStream& input) {
    char* text = nullptr;
    const int result = input.Mpg123.Icy(&text);
    std::lock_guard<std::mutex> lock(input.IcyMutex);
    input.IcyResult = result;
    if (result == MPG123_OK && text != nullptr) {
        if (!input.IcyTextSet || input.IcyText != text) {
            input.IcyText = text;
        }
        input.IcyTextSet = true;
    }
}

} // namespace

// mpg123 decodes straight into the block in the kind the web input asked for; ReadCount is
// the bytes delivered divided by the channel count.
void ReadMpg123Block(Tovra_InStream& input) {
    Tovra_Data& data = input.StreamData;
    const std::size_t capacity = data.Samples.size() * sizeof(float);
    const std::size_t asked =
        std::min(static_cast<std::size_t>(std::max<std::int64_t>(data.RequestFrames, 0)), capacity);
    const std::size_t done = input.Mpg123.Read(data.Samples.data(), asked);
    const auto channels = static_cast<std::size_t>(std::max(data.ChannelCount, 1));
    data.ReadCount = static_cast<std::int64_t>(done / channels);
    if (input.WebReader != nullptr && input.WebReader->IcyWanted.load(std::memory_order_acquire)) {
        CopyIcyText(input);
    }
}

// opusfile decodes at most one packet per call; the block is cut to what arrived. The block
// is restored to its full size first, since the last read may have cut it. An error (also a
// read that met nothing but holes) gives an empty block, which ends the input.
void ReadOpusBlock(Tovra_InStream& input) {
    Tovra_Data& data = input.StreamData;
    const std::int32_t channels = std::max(data.ChannelCount, 1);
    const auto full = static_cast<std::size_t>(std::max<std::int64_t>(data.RequestFrames, 0));
    if (data.Samples.size() < full) {
        data.Samples.resize(full);
    }
    const int room = static_cast<int>(std::min<std::int64_t>(
        static_cast<std::int64_t>(full) / channels, std::numeric_limits<int>::max()));
    int result = 0;
    if (data.SampleKind == kSampleFloat32 || data.SampleKind == kSampleInt32) {
        result = input.OpusFile.ReadFloat(data.Samples.data(), room);
    } else if (data.SampleKind == kSampleInt16) {
        result =
            input.OpusFile.ReadInt16(reinterpret_cast<opus_int16*>(Int16View(data.Samples)), room);
    }
    data.ReadCount = result > 0 ? result : 0;
    const auto values =
        static_cast<std::size_t>(channels) * static_cast<std::size_t>(data.ReadCount);
    if (data.SampleKind == kSampleInt32) {
        AliasedInt32* integers = Int32View(data.Samples);
        for (std::size_t k = 0; k < values; ++k) {
            integers[k] = FloatToInt32(data.Samples[k]);
        }
    }
    data.Samples.resize(values);
}

// One block: first the values left over from the last round, then frames until the block is
// full or the decoder wants more bytes than one pipe read brought. A round in which no frame
// is complete yet keeps reading (up to the decoder's sync limit), so a live stream ends only
// at its real end. ReadCount is the number of 16-bit values in the block.
void ReadFdkAacBlock(Tovra_InStream& input) {
    Tovra_Data& data = input.StreamData;
    FdkAacDecoder& decoder = input.FdkAac;
    const bool floatLayout = data.SampleKind == kSampleFloat32 || data.SampleKind == kSampleInt32;
    // Two 16-bit values fit into an element; the float kinds hold one value per element.
    std::size_t room = floatLayout ? data.Samples.size() : data.Samples.size() * 2;

    std::vector<std::int16_t> block;
    block.reserve(room);
    TakeValues(decoder.PendingValues(), block, room);
    if (FdkAacApi.aacDecoder_DecodeFrame == nullptr || FdkAacApi.aacDecoder_Fill == nullptr ||
        FdkAacApi.aacDecoder_GetStreamInfo == nullptr || input.PipeReadStream_ == nullptr) {
        room = block.size(); // the library or the pipe is gone: what is left plays, then it ends
    }

    decoder.BeginBlock();
    while (block.size() < room) {
        const FdkAacDecoder::Frame frame =
            decoder.NextFrame(*input.PipeReadStream_, !block.empty(), kAacMaxFailedFrames);
        if (frame == FdkAacDecoder::Frame::NoStreamInfo) {
            throw std::runtime_error("No stream info");
        }
        if (frame == FdkAacDecoder::Frame::FillError) {
            throw std::runtime_error("AAC fill error");
        }
        if (frame != FdkAacDecoder::Frame::Decoded) {
            break; // the end of the stream, no audio, or a block that would wait again
        }
        const INT_PCM* values = decoder.FrameValues();
        const std::size_t count = decoder.FrameValueCount();
        const std::size_t fits = std::min(count, room - block.size());
        block.insert(block.end(), values, values + fits);
        decoder.PendingValues().insert(decoder.PendingValues().end(), values + fits,
                                       values + count);
    }
    data.ReadCount = static_cast<std::int64_t>(block.size());
    StoreBlock(data, block);
}
