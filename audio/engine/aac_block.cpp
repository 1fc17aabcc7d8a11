// The fdk-aac block read: bytes from the pipe into the decoder, frames out of it.
//
// Nothing is dropped between rounds: bytes the decoder could not take wait in
// AacPendingBytes, and the values of frames that found no room in the block wait in
// AacPendingSamples, both for the next round. A frame is copied by its own channel count,
// so mono and multichannel streams keep their layout.

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "bindings/fdkaac_binding.h"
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

} // namespace

std::int64_t ReadAacBytes(Tovra_InStream& input) {
    std::uint8_t bytes[kAacReadBytes];
    const std::int64_t count =
        input.PipeReadStream_ ? input.PipeReadStream_->Read(bytes, sizeof bytes) : -1;
    if (count <= 0) {
        return 0;
    }
    input.AacPendingBytes.insert(input.AacPendingBytes.end(), bytes, bytes + count);
    return count;
}

bool FeedAacDecoder(Tovra_InStream& input) {
    std::vector<std::uint8_t>& pending = input.AacPendingBytes;
    if (pending.empty()) {
        return true;
    }
    UCHAR* buffers[1] = {pending.data()};
    const UINT sizes[1] = {static_cast<UINT>(pending.size())};
    UINT left = sizes[0];
    if (FdkAacApi.aacDecoder_Fill(static_cast<HANDLE_AACDECODER>(input.StreamData.DecoderHandle),
                                  buffers, sizes, &left) != AAC_DEC_OK) {
        return false;
    }
    // The decoder takes bytes from the front; what it left is the tail.
    pending.erase(pending.begin(),
                  pending.end() -
                      static_cast<std::ptrdiff_t>(std::min<std::size_t>(left, pending.size())));
    return true;
}

// One block: first the values left over from the last round, then frames until the block
// is full or the decoder wants more bytes than one pipe read brought. A round in which no
// frame is complete yet keeps reading (up to the sync limit), so a live stream ends only at
// its real end. ReadCount is the number of 16-bit values in the block.
void ReadFdkAacBlock(Tovra_InStream& input) {
    Tovra_Data& data = input.StreamData;
    auto* decoder = static_cast<HANDLE_AACDECODER>(data.DecoderHandle);
    const bool floatLayout = data.SampleKind == kSampleFloat32 || data.SampleKind == kSampleInt32;
    // Two 16-bit values fit into an element; the float kinds hold one value per element.
    std::size_t room = floatLayout ? data.Samples.size() : data.Samples.size() * 2;

    std::vector<std::int16_t> block;
    block.reserve(room);
    TakeValues(input.AacPendingSamples, block, room);
    if (FdkAacApi.aacDecoder_DecodeFrame == nullptr || FdkAacApi.aacDecoder_Fill == nullptr ||
        FdkAacApi.aacDecoder_GetStreamInfo == nullptr) {
        room = block.size(); // the library is gone: what is left plays, then the input ends
    }

    const auto frameValues = std::max<std::size_t>(
        static_cast<std::size_t>(std::max<std::int64_t>(data.RequestFrames, 0)) * 2,
        kAacMaxFrameValues);
    std::vector<INT_PCM> frame(frameValues);
    bool readThisRound = false;
    std::size_t bytesWithoutFrame = 0;
    int failedFrames = 0;
    while (block.size() < room) {
        if (!FeedAacDecoder(input)) {
            throw std::runtime_error("AAC fill error");
        }
        const AAC_DECODER_ERROR error = FdkAacApi.aacDecoder_DecodeFrame(
            decoder, frame.data(), static_cast<INT>(frame.size()), 0);
        if (error == AAC_DEC_NOT_ENOUGH_BITS) {
            if (readThisRound && !block.empty()) {
                break;
            }
            if (bytesWithoutFrame >= kAacSyncLimitBytes) {
                break; // this many bytes without a frame: no AAC stream
            }
            const std::int64_t count = ReadAacBytes(input);
            readThisRound = true;
            if (count == 0) {
                break; // end of the stream
            }
            bytesWithoutFrame += static_cast<std::size_t>(count);
            continue;
        }
        const CStreamInfo* info = FdkAacApi.aacDecoder_GetStreamInfo(decoder);
        if (info == nullptr || info->sampleRate <= 0) {
            throw std::runtime_error("No stream info");
        }
        if (!IS_OUTPUT_VALID(error) || info->frameSize <= 0 || info->numChannels <= 0) {
            if (++failedFrames >= kAacMaxFailedFrames) {
                break;
            }
            continue;
        }
        failedFrames = 0;
        bytesWithoutFrame = 0;
        const std::size_t values = std::min(static_cast<std::size_t>(info->frameSize) *
                                                static_cast<std::size_t>(info->numChannels),
                                            frame.size());
        const std::size_t fits = std::min(values, room - block.size());
        block.insert(block.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(fits));
        input.AacPendingSamples.insert(input.AacPendingSamples.end(),
                                       frame.begin() + static_cast<std::ptrdiff_t>(fits),
                                       frame.begin() + static_cast<std::ptrdiff_t>(values));
    }
    data.ReadCount = static_cast<std::int64_t>(block.size());
    StoreBlock(data, block);
}
