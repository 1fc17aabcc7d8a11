// Effect stages of outputs and the gain stage.
//
// Stages are attached on the GUI thread before the player starts; the player thread runs
// them. The GUI thread changes a gain stage's gains and switch at any time; the stage
// reads each once per block.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/effects.h"
#include "engine/player.h"

namespace {

constexpr float kFloatLimit = 1.0f;
constexpr double kInt32Limit = 2147000000.0;
constexpr double kInt16Limit = 32760.0;

// An integer value times a gain, in single precision, truncated toward zero and kept
// within the kind's limits. A gain that is not a number silences the value.
double ScaledInteger(double value, float gain, bool unity, double limit) {
    double scaled = value;
    if (!unity) {
        const float product = static_cast<float>(value) * gain;
        if (std::isnan(product)) {
            return 0.0;
        }
        scaled = std::trunc(static_cast<double>(product));
    }
    if (scaled > limit) {
        return limit;
    }
    if (scaled < -limit) {
        return -limit;
    }
    return scaled;
}

float ScaledFloat(float value, float gain, bool unity) {
    const float scaled = unity ? value : value * gain;
    if (std::isnan(scaled)) {
        return scaled;
    }
    if (scaled > kFloatLimit) {
        return kFloatLimit;
    }
    if (scaled < -kFloatLimit) {
        return -kFloatLimit;
    }
    return scaled;
}

template <typename Value>
void GainIntegerValues(TDArFloat& block, float gainLeft, float gainRight, bool unity,
                       double limit) {
    // The block's memory read as values of the kind (memcpy keeps it free of aliasing).
    const std::size_t count = block.size() * sizeof(float) / sizeof(Value);
    auto* bytes = reinterpret_cast<unsigned char*>(block.data());
    for (std::size_t i = 0; i < count; ++i) {
        Value value;
        std::memcpy(&value, bytes + i * sizeof(Value), sizeof(Value));
        const float gain = (i % 2 == 0) ? gainLeft : gainRight;
        value = static_cast<Value>(ScaledInteger(value, gain, unity, limit));
        std::memcpy(bytes + i * sizeof(Value), &value, sizeof(Value));
    }
}

// A value kept within ±limit as the gain stage at unity keeps it (in the kind: the stage's
// detour through double changes no integer of these kinds), without a branch.
template <typename Value> Value Clamped(Value value, Value limit) {
    value = value > limit ? limit : value;
    return value < -limit ? -limit : value;
}

// A float as the mix leaves it on the zero block (-0 becomes +0, a signalling NaN quiet) and
// the gain stage at unity clamps it; a NaN fails both tests and stays, as ScaledFloat keeps it.
float MixedAndClamped(float value) {
    return Clamped(0.0f + value, kFloatLimit);
}

// Runs of a fixed length over blocks that do not overlap, which the compiler turns into vector
// instructions at the usual optimisation level (a loop of unknown length it leaves scalar),
// then the rest.
constexpr std::size_t kRun = 16;

template <typename Value, typename View, typename Convert>
void ConvertValues(const View* __restrict source, View* __restrict target, std::size_t count,
                   Convert convert) {
    std::size_t i = 0;
    for (; i + kRun <= count; i += kRun) {
        for (std::size_t j = 0; j < kRun; ++j) {
            target[i + j] = convert(static_cast<Value>(source[i + j]));
        }
    }
    for (; i < count; ++i) {
        target[i] = convert(static_cast<Value>(source[i]));
    }
}

} // namespace

bool GainUnityInto(const TDArFloat& from, TDArFloat& to, std::int32_t sampleKind) {
    const std::size_t elements = std::min(from.size(), to.size());
    switch (sampleKind) {
    case kSampleFloat32:
        ConvertValues<float>(from.data(), to.data(), elements, MixedAndClamped);
        break;
    case kSampleInt32:
        ConvertValues<std::int32_t>(Int32View(from), Int32View(to), elements, [](std::int32_t v) {
            return Clamped(v, static_cast<std::int32_t>(kInt32Limit));
        });
        break;
    case kSampleInt16:
        ConvertValues<std::int16_t>(
            Int16View(from), Int16View(to), elements * 2,
            [](std::int16_t v) { return Clamped(v, static_cast<std::int16_t>(kInt16Limit)); });
        break;
    default:
        return false;
    }
    std::fill(to.begin() + static_cast<std::ptrdiff_t>(elements), to.end(), 0.0f);
    return true;
}

std::int32_t Tovra_Player::AttachOutputEffect(std::int32_t output, EffectFunc preFunc,
                                              EffectFunc mainFunc, EffectFunc endFunc,
                                              LoopProcedure onBlock) {
    if (output < 0 || static_cast<std::size_t>(output) >= Outputs.size()) {
        return -1;
    }
    auto& effects = Outputs[static_cast<std::size_t>(output)]->Effects;
    const auto index = static_cast<std::int32_t>(effects.size());
    auto stage = std::make_unique<Tovra_DSP>();
    stage->Enabled.store(false, std::memory_order_relaxed);
    stage->PreFunc = preFunc;
    stage->MainFunc = mainFunc;
    stage->EndFunc = endFunc;
    stage->OnBlock = std::move(onBlock);
    stage->Enabled.store(true, std::memory_order_relaxed);
    effects.push_back(std::move(stage));
    return index;
}

std::int32_t Tovra_Player::AttachOutputGain(std::int32_t output, double gainLeft,
                                            double gainRight) {
    const std::int32_t index = AttachOutputEffect(output, nullptr, &GainProcess, nullptr, {});
    if (index < 0) {
        return index;
    }
    Tovra_Data& data = Outputs[static_cast<std::size_t>(output)]->StreamData;
    data.GainLeft.store(gainLeft, std::memory_order_relaxed);
    data.GainRight.store(gainRight, std::memory_order_relaxed);
    return index;
}

// Player thread. Works in place and hands the block back by moving it out of
// data.Samples: the caller stores the result there again, so nothing is allocated.
TDArFloat GainProcess(Tovra_Data& data, void** analyzer) {
    (void)analyzer;
    // One reading of each gain per block, so a block never mixes two settings.
    const double gainLeft = data.GainLeft.load(std::memory_order_relaxed);
    const double gainRight = data.GainRight.load(std::memory_order_relaxed);
    const bool unity = gainLeft == 1.0 && gainRight == 1.0;
    const auto left = static_cast<float>(gainLeft);
    const auto right = static_cast<float>(gainRight);

    TDArFloat& block = data.Samples;
    switch (data.SampleKind) {
    case kSampleFloat32:
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = ScaledFloat(block[i], (i % 2 == 0) ? left : right, unity);
        }
        break;
    case kSampleInt32:
        GainIntegerValues<std::int32_t>(block, left, right, unity, kInt32Limit);
        break;
    case kSampleInt16:
        GainIntegerValues<std::int16_t>(block, left, right, unity, kInt16Limit);
        break;
    default:
        break; // a kind the stage does not know passes unchanged
    }
    return std::move(data.Samples);
}

TDArFloat CopyAsSampleKind(const Tovra_Data& data) {
    if (data.SampleKind <= 0) {
        return data.Samples;
    }
    const auto count = static_cast<std::size_t>(data.ReadCount > 0 ? data.ReadCount : 0);
    TDArFloat copy(count, 0.0f);
    std::size_t bytes = 0;
    if (data.SampleKind == kSampleInt32) {
        bytes = count * sizeof(std::int32_t);
    } else if (data.SampleKind == kSampleInt16) {
        bytes = count * sizeof(std::int16_t);
    }
    bytes = std::min(bytes, data.Samples.size() * sizeof(float));
    if (bytes > 0) {
        std::memcpy(copy.data(), data.Samples.data(), bytes);
    }
    return copy;
}
