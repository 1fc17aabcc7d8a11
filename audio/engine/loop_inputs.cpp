// The input half of a round: per input the seek request, the block read by decoder, the
// end-of-input rules, position counting, level meters, level history, effect stages and the
// input's loop procedure. Player thread only.

#include "bindings/mpg123_binding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "bindings/opusfile_binding.h"
#include "engine/player_loop.h"

namespace {

// Holes read past in one block read. Each hole is a page taken from the pipe, so the read
// moves on; the bound only keeps a stream of nothing but damage from holding the round.
constexpr int kOpusHolesPerRead = 64;

// Appends the levels of the block at this stage of the input step to the player's history,
// measuring them first when the meter did not run at this stage.
void AppendLevelHistory(Tovra_Player& player, std::size_t inputIndex, Tovra_Data& data,
                        bool measuredHere, std::int32_t divisor) {
    if (!measuredHere) {
        MeasureLevels(data, data.ReadCount, divisor);
    }
    std::lock_guard<std::mutex> lock(LevelHistoryMutex);
    if (player.SlotIndex < 0 || static_cast<std::size_t>(player.SlotIndex) >= LevelHistory.size()) {
        return; // a player outside the slot tables keeps no history
    }
    TDArPARFloat& lists = LevelHistory[static_cast<std::size_t>(player.SlotIndex)];
    if (lists.size() <= inputIndex) {
        lists.resize(inputIndex + 1);
    }
    lists[inputIndex].push_back(data.PeakLeft.load(std::memory_order_relaxed));
    lists[inputIndex].push_back(data.PeakRight.load(std::memory_order_relaxed));
}

void SeekIfRequested(LoopRun& run, Tovra_Data& data) {
    std::int32_t target = data.SeekTarget.load(std::memory_order_acquire);
    if (target <= -1 || !data.CanSeek) {
        return;
    }
    if (data.DecoderKind == kDecoderMpg123 && Mpg123Api.mpg123_seek != nullptr) {
        Mpg123Api.mpg123_seek(static_cast<mpg123_handle*>(data.DecoderHandle), target, SEEK_SET);
    } else if (data.DecoderKind == kDecoderOpusFile && OpusFileApi.op_pcm_seek != nullptr) {
        OpusFileApi.op_pcm_seek(static_cast<OggOpusFile*>(data.OpusHandle), target);
    }
    run.positionCounter = target;
    // A request the GUI thread made meanwhile stays pending.
    data.SeekTarget.compare_exchange_strong(target, -1, std::memory_order_acq_rel);
}

void ReadBlock(Tovra_InStream& input) {
    switch (input.StreamData.DecoderKind) {
    case kDecoderMpg123:
        ReadMpg123Block(input);
        break;
    case kDecoderFdkAac:
        ReadFdkAacBlock(input);
        break;
    case kDecoderOpusFile:
        ReadOpusBlock(input);
        break;
    default:
        input.StreamData.ReadCount = 0; // no decoder: nothing is read
        break;
    }
}

// The latest ICY text, copied here so that the GUI never calls into a decoder this thread
// is using.
void CopyIcyText(Tovra_InStream& input) {
    if (Mpg123Api.mpg123_icy == nullptr) {
        return;
    }
    char* text = nullptr;
    const int result =
        Mpg123Api.mpg123_icy(static_cast<mpg123_handle*>(input.StreamData.DecoderHandle), &text);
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

void RunInputStep(LoopRun& run, std::size_t inputIndex) {
    Tovra_Player& player = run.player;
    Tovra_InStream& input = *player.Inputs[inputIndex];
    Tovra_Data& data = input.StreamData;

    PassGate(player);
    if (data.RunState.load(std::memory_order_acquire) == RunStateCode::Ended || !data.Enabled) {
        return;
    }
    SeekIfRequested(run, data);
    if (data.PositionMode == 1 && data.CanSeek) {
        data.Position = static_cast<std::int32_t>(run.positionCounter);
    }
    if (data.RunState.load(std::memory_order_acquire) == RunStateCode::Playing) {
        for (const auto& stage : input.Effects) {
            if (stage->Enabled.load(std::memory_order_acquire) && stage->PreFunc != nullptr) {
                stage->PreFunc(data, &stage->Analyzer);
            }
        }
    }
    PassGate(player);
    ReadBlock(input);

    // End of the input: nothing was read, or a seekable source ran short. A web input whose
    // reader has ended plays on until the pipe is drained: what arrived before the server
    // ended the stream is played and recorded, and a stalled server still ends play through
    // the reader's time-out, which closes the pipe.
    if (data.ReadCount == 0 || (data.CanSeek && data.ReadCount < 100)) {
        data.RunState.store(RunStateCode::Ended, std::memory_order_release);
    }
    if (data.RunState.load(std::memory_order_acquire) == RunStateCode::Ended) {
        return;
    }

    if (data.PositionMode == 1) {
        const bool wideMpg123 =
            data.DecoderKind == kDecoderMpg123 &&
            (data.SampleKind == kSampleFloat32 || data.SampleKind == kSampleInt32);
        const std::int64_t divisor =
            static_cast<std::int64_t>(std::max(data.ChannelCount, 1)) * (wideMpg123 ? 2 : 1);
        run.positionCounter += data.ReadCount / divisor;
        data.Position = static_cast<std::int32_t>(run.positionCounter);
    }

    const MeterModeCode meterMode = data.MeterMode.load(std::memory_order_relaxed);
    const std::int32_t divisor = InputLevelDivisor(data);
    const bool meterBefore =
        meterMode == MeterModeCode::BeforeEffects || meterMode == MeterModeCode::Both;
    const bool meterAfter =
        meterMode == MeterModeCode::AfterEffects || meterMode == MeterModeCode::Both;
    if (meterBefore) {
        MeasureLevels(data, data.ReadCount, divisor);
    }
    if (data.MeterHistoryMode == 1) {
        AppendLevelHistory(player, inputIndex, data, meterBefore, divisor);
    }
    if (data.RunState.load(std::memory_order_acquire) == RunStateCode::Playing) {
        for (const auto& stage : input.Effects) {
            if (!stage->Enabled.load(std::memory_order_acquire)) {
                continue;
            }
            if (stage->MainFunc != nullptr) {
                data.Samples = stage->MainFunc(data, &stage->Analyzer);
            }
            PostLoopProcedure(stage->OnBlock);
        }
    }
    PostLoopProcedure(input.OnBlock);
    if (meterAfter) {
        MeasureLevels(data, data.ReadCount, divisor);
    }
    if (data.MeterHistoryMode == 2) {
        AppendLevelHistory(player, inputIndex, data, meterAfter, divisor);
    }
}

// mpg123 decodes straight into the block in the kind the web input asked for; ReadCount is
// the bytes delivered divided by the channel count.
void ReadMpg123Block(Tovra_InStream& input) {
    Tovra_Data& data = input.StreamData;
    auto* handle = static_cast<mpg123_handle*>(data.DecoderHandle);
    const std::size_t capacity = data.Samples.size() * sizeof(float);
    const std::size_t asked =
        std::min(static_cast<std::size_t>(std::max<std::int64_t>(data.RequestFrames, 0)), capacity);
    std::size_t done = 0;
    data.ReadCount = 0;
    if (Mpg123Api.mpg123_read == nullptr) {
        return; // the library is gone: the input ends
    }
    int result = Mpg123Api.mpg123_read(handle, data.Samples.data(), asked, &done);
    if (result == MPG123_NEW_FORMAT && done == 0) {
        // Only a notice (the output format is fixed): it must not end the stream.
        result = Mpg123Api.mpg123_read(handle, data.Samples.data(), asked, &done);
    }
    const auto channels = static_cast<std::size_t>(std::max(data.ChannelCount, 1));
    data.ReadCount = static_cast<std::int64_t>(done / channels);
    if (input.WebReader != nullptr && input.WebReader->IcyWanted.load(std::memory_order_acquire)) {
        CopyIcyText(input);
    }
}

// opusfile decodes at most one packet per call; the block is cut to what arrived. The block
// is restored to its full size first, since the last read may have cut it. A hole in the
// data (a damaged or lost page) is read past, as opusfile decodes on after it; a read that
// meets nothing but holes, or any other error, gives an empty block, which ends the input.
void ReadOpusBlock(Tovra_InStream& input) {
    Tovra_Data& data = input.StreamData;
    auto* handle = static_cast<OggOpusFile*>(data.OpusHandle);
    const std::int32_t channels = std::max(data.ChannelCount, 1);
    const auto full = static_cast<std::size_t>(std::max<std::int64_t>(data.RequestFrames, 0));
    if (data.Samples.size() < full) {
        data.Samples.resize(full);
    }
    const int room = static_cast<int>(std::min<std::int64_t>(
        static_cast<std::int64_t>(full) / channels, std::numeric_limits<int>::max()));
    const auto read = [&]() -> int {
        if (OpusFileApi.op_read_float == nullptr || OpusFileApi.op_read == nullptr) {
            return 0; // the library is gone: the input ends
        }
        if (data.SampleKind == kSampleFloat32 || data.SampleKind == kSampleInt32) {
            return OpusFileApi.op_read_float(handle, data.Samples.data(), room, nullptr);
        }
        if (data.SampleKind == kSampleInt16) {
            return OpusFileApi.op_read(
                handle, reinterpret_cast<opus_int16*>(Int16View(data.Samples)), room, nullptr);
        }
        return 0;
    };
    int result = read();
    for (int holes = 1; result == OP_HOLE && holes <= kOpusHolesPerRead; ++holes) {
        result = read();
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
