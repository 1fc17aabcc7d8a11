/*
 * Turns the byte stream of a pipe into frames of 16-bit values with the FDK AAC library. Bytes
 * collect in pendingBytes_, Fill moves what the decoder accepts into it, and NextFrame decodes,
 * reading the pipe only when the decoder lacks data. Open must succeed before NextFrame, and
 * BeginBlock starts the per-block read accounting that NextFrame keeps across its calls.
 */
#include "engine/fdkaac_decoder.h"

#include <algorithm>

#include "platform/pipe_stream.h"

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
