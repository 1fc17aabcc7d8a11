#pragma once
// An fdk-aac decoder of an ADTS stream read from a web input's pipe, owned: move-only, closed
// when released or destroyed. The web input opens it and decodes the first frame on the GUI
// thread; from Start on the player thread alone reads it, and the end of play releases it.
//
// Nothing is dropped between reads: bytes the decoder could not take yet wait for the next
// frame, and values of a frame that found no room in a block wait for the next block.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "bindings/fdkaac_binding.h"

class PipeReadStream;

class FdkAacDecoder {
public:
    // A decoder of one ADTS layer with concealment on and the limiter off, whose frames may
    // hold up to frameValues 16-bit values; false when a call fails.
    bool Open(std::size_t frameValues);

    enum class Frame {
        Decoded,      // FrameValues() holds the frame; Info() describes it
        WouldWait,    // the decoder wants bytes, and a block that has values reads only once
        EndOfStream,  // the pipe ended (or failed) before the next frame
        NoAudio,      // kSyncLimitBytes without a frame, or maxFailedFrames frames in error
        NoStreamInfo, // a frame decoded, but the decoder gives no stream information
        FillError,    // the decoder refused the bytes it was handed
    };
    // Starts a block: it may read the pipe once, or until a frame while it has no values.
    void BeginBlock();
    // Decodes the next frame with audio, reading the pipe as the decoder needs bytes; blocks
    // while the pipe is empty. The one frame loop of the add's first frame and of the player
    // loop's blocks.
    Frame NextFrame(PipeReadStream& pipe, bool blockHasValues, int maxFailedFrames);
    const INT_PCM* FrameValues() const { return frame_.data(); }
    std::size_t FrameValueCount() const { return frameValueCount_; }
    const CStreamInfo& Info() const { return *info_; }
    // Decoded values that wait for the next block.
    std::vector<std::int16_t>& PendingValues() { return pendingValues_; }

    HANDLE_AACDECODER Native() const { return handle_.get(); }
    // Closes the decoder (calls nothing of an unloaded library) and drops what waits.
    void Release() noexcept;

    // Bytes read from the pipe at a time, and bytes without a single decoded frame before a
    // stream counts as no audio: many frames' worth, so a stream that starts mid-frame syncs.
    static constexpr std::size_t kReadBytes = 1024;
    static constexpr std::size_t kSyncLimitBytes = 64u * 1024u;

private:
    bool Fill();
    std::int64_t ReadBytes(PipeReadStream& pipe);

    struct Closer {
        void operator()(HANDLE_AACDECODER handle) const noexcept;
    };
    std::unique_ptr<std::remove_pointer_t<HANDLE_AACDECODER>, Closer> handle_;
    std::vector<std::uint8_t> pendingBytes_;
    std::vector<std::int16_t> pendingValues_;
    std::vector<INT_PCM> frame_;
    std::size_t frameValueCount_ = 0;
    const CStreamInfo* info_ = nullptr;
    bool readThisBlock_ = false;
    std::size_t bytesWithoutFrame_ = 0;
};

class Tovra_InStream;

// A web input's AAC set-up (GUI thread, inside the add): after the reader has had time to
// fill the pipe, the decoder opened and the first frame with audio decoded, so that the
// stream's own rate and channel count are known before the device output opens; the stream
// record then set for the loop. False when any step fails; the add then undoes what was made.
bool SetUpFdkAacInput(Tovra_InStream& input, std::int32_t targetOutput, std::int32_t sampleKind,
                      std::int32_t blockFrames);
