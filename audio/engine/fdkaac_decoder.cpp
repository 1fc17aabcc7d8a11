#include "engine/fdkaac_decoder.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/decoder_set_up.h"
#include "engine/streams.h"
#include "platform/pipe_stream.h"

namespace {

constexpr int kAacSettleMs = 3000;
constexpr int kAacMaxFailedFrames = 256;
// The largest frame fdk-aac delivers, in 16-bit values: 2048 frames of 8 channels.
constexpr std::size_t kAacMaxFrameValues = 2048u * 8u;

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

} // namespace

bool FdkAacDecoder::Open(std::size_t frameValues) {
    Release();
    handle_.reset(FdkAacApi.aacDecoder_Open(TT_MP4_ADTS, 1));
    if (handle_ == nullptr) {
        return false;
    }
    frame_.assign(frameValues, 0);
    // If a setting is refused the handle stays owned, and Release or the next Open frees it.
    return FdkAacApi.aacDecoder_SetParam(handle_.get(), AAC_CONCEAL_METHOD, 1) == AAC_DEC_OK &&
           FdkAacApi.aacDecoder_SetParam(handle_.get(), AAC_PCM_LIMITER_ENABLE, 0) == AAC_DEC_OK;
}

void FdkAacDecoder::BeginBlock() {
    readThisBlock_ = false;
    bytesWithoutFrame_ = 0;
}

std::int64_t FdkAacDecoder::ReadBytes(PipeReadStream& pipe) {
    std::uint8_t bytes[kReadBytes];
    const std::int64_t count = pipe.Read(bytes, sizeof bytes);
    // An error and the end of the pipe both become 0, which NextFrame reports as EndOfStream.
    if (count <= 0) {
        return 0;
    }
    pendingBytes_.insert(pendingBytes_.end(), bytes, bytes + count);
    return count;
}

// Hands the decoder what it takes of the pending bytes and keeps the rest for later.
bool FdkAacDecoder::Fill() {
    if (pendingBytes_.empty()) {
        return true;
    }
    UCHAR* buffers[1] = {pendingBytes_.data()};
    const UINT sizes[1] = {static_cast<UINT>(pendingBytes_.size())};
    UINT left = sizes[0];
    if (FdkAacApi.aacDecoder_Fill(handle_.get(), buffers, sizes, &left) != AAC_DEC_OK) {
        return false;
    }
    // The decoder takes bytes from the front; what it left is the tail.
    pendingBytes_.erase(pendingBytes_.begin(),
                        pendingBytes_.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                  left, pendingBytes_.size())));
    return true;
}

FdkAacDecoder::Frame FdkAacDecoder::NextFrame(PipeReadStream& pipe, bool blockHasValues,
                                              int maxFailedFrames) {
    // Counted per call, so a decoded frame ends the run of failures.
    int failedFrames = 0;
    for (;;) {
        if (!Fill()) {
            return Frame::FillError;
        }
        const AAC_DECODER_ERROR error = FdkAacApi.aacDecoder_DecodeFrame(
            handle_.get(), frame_.data(), static_cast<INT>(frame_.size()), 0);
        if (error == AAC_DEC_NOT_ENOUGH_BITS) {
            // A block that has values does not wait for the pipe a second time.
            if (readThisBlock_ && blockHasValues) {
                return Frame::WouldWait;
            }
            // Tested before the read, so the total may pass the limit by up to one read.
            if (bytesWithoutFrame_ >= kSyncLimitBytes) {
                return Frame::NoAudio;
            }
            const std::int64_t count = ReadBytes(pipe);
            readThisBlock_ = true;
            if (count == 0) {
                return Frame::EndOfStream;
            }
            bytesWithoutFrame_ += static_cast<std::size_t>(count);
            continue;
        }
        info_ = FdkAacApi.aacDecoder_GetStreamInfo(handle_.get());
        if (info_ == nullptr || info_->sampleRate <= 0) {
            return Frame::NoStreamInfo;
        }
        // Every other result counts as a decoded frame; one without audio is passed over.
        if (!IS_OUTPUT_VALID(error) || info_->frameSize <= 0 || info_->numChannels <= 0) {
            if (++failedFrames >= maxFailedFrames) {
                return Frame::NoAudio;
            }
            continue;
        }
        bytesWithoutFrame_ = 0;
        // A stereo frame of 1024 samples gives 2048 values; the cap keeps the count within the
        // buffer that Open sized.
        frameValueCount_ = std::min(static_cast<std::size_t>(info_->frameSize) *
                                        static_cast<std::size_t>(info_->numChannels),
                                    frame_.size());
        return Frame::Decoded;
    }
}

void FdkAacDecoder::Closer::operator()(HANDLE_AACDECODER handle) const noexcept {
    if (FdkAacApi.aacDecoder_Close != nullptr) {
        FdkAacApi.aacDecoder_Close(handle);
    }
}

void FdkAacDecoder::Release() noexcept {
    handle_.reset();
    // Leftover bytes and values belong to the closed stream and must not leak into the next one.
    // info_ points into the decoder's own memory, so it cannot outlive the handle.
    pendingBytes_.clear();
    pendingValues_.clear();
    info_ = nullptr;
    frameValueCount_ = 0;
}

bool SetUpFdkAacInput(Tovra_InStream& input, std::int32_t targetOutput, std::int32_t sampleKind,
                      std::int32_t blockFrames) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kAacSettleMs));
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
