// The input half of a round: per input the seek request, the block read by decoder, the
// end-of-input rules, position counting, level meters, level history, effect stages and the
// input's loop procedure. Player thread only.

#include <algorithm>

#include "engine/player_loop.h"

namespace {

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

void SeekIfRequested(LoopRun& run, Tovra_InStream& input) {
    Tovra_Data& data = input.StreamData;
    std::int32_t target = data.SeekTarget.load(std::memory_order_acquire);
    if (target <= -1 || !data.CanSeek) {
        return;
    }
    if (data.DecoderKind == kDecoderMpg123) {
        input.Mpg123.SeekToFrame(target);
    } else if (data.DecoderKind == kDecoderOpusFile) {
        input.OpusFile.SeekToFrame(target);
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

} // namespace

void RunInputStep(LoopRun& run, std::size_t inputIndex) {
    Tovra_Player& player = run.player;
    Tovra_InStream& input = *player.Inputs[inputIndex];
    Tovra_Data& data = input.StreamData;

    PassGate(player);
    if (data.RunState.load(std::memory_order_acquire) == RunStateCode::Ended || !data.Enabled) {
        return;
    }
    SeekIfRequested(run, input);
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
