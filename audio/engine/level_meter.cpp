// The level meter: each side's largest magnitude of a block. Player thread.

#include "engine/level_meter.h"

#include <algorithm>
#include <cmath>

namespace {

struct SideRange {
    double minimum;
    double maximum;
    double Magnitude() const { return std::max(std::fabs(minimum), std::fabs(maximum)); }
};

template <typename Value>
void TrackPairs(const Value* values, std::int64_t count, SideRange& left, SideRange& right) {
    for (std::int64_t c = 0; c < count - 1; c += 2) {
        const double l = static_cast<double>(values[c]);
        const double r = static_cast<double>(values[c + 1]);
        left.minimum = std::min(left.minimum, l);
        left.maximum = std::max(left.maximum, l);
        right.minimum = std::min(right.minimum, r);
        right.maximum = std::max(right.maximum, r);
    }
}

} // namespace

std::int32_t InputLevelDivisor(const Tovra_Data& data) {
    switch (data.DecoderKind) {
    case kDecoderMpg123:
    case kDecoderFdkAac:
    case kDecoderOpusFile:
        return 2;
    default:
        return 1;
    }
}

// Levels of one block: the larger magnitude of each side's extremes, as a square root of
// the full-scale fraction. Even values are left, odd values right, whatever the channel
// count; a block with fewer than two examined values reports the start values (1.0).
void MeasureLevels(Tovra_Data& data, std::int64_t readCount, std::int32_t divisor) {
    const TDArFloat& block = data.Samples;
    float levelLeft = 0.0f;
    float levelRight = 0.0f;
    switch (data.SampleKind) {
    case kSampleInt16: {
        const auto available = static_cast<std::int64_t>(block.size() * 2);
        SideRange left{32767.0, -32768.0};
        SideRange right = left;
        TrackPairs(Int16View(block), std::min(readCount, available), left, right);
        levelLeft = static_cast<float>(std::sqrt(left.Magnitude() * (1.0 / 32768.0)));
        levelRight = static_cast<float>(std::sqrt(right.Magnitude() * (1.0 / 32768.0)));
        break;
    }
    case kSampleInt32: {
        const auto available = static_cast<std::int64_t>(block.size());
        SideRange left{2147483647.0, -2147483648.0};
        SideRange right = left;
        TrackPairs(Int32View(block), std::min(readCount, available), left, right);
        levelLeft = static_cast<float>(std::sqrt(left.Magnitude() * (1.0 / 2147483648.0)));
        levelRight = static_cast<float>(std::sqrt(right.Magnitude() * (1.0 / 2147483648.0)));
        break;
    }
    case kSampleFloat32: {
        const std::int64_t examined =
            std::min(readCount / std::max(divisor, 1), static_cast<std::int64_t>(block.size()));
        float leftMin = 1.0f, leftMax = -1.0f, rightMin = 1.0f, rightMax = -1.0f;
        for (std::int64_t c = 0; c < examined - 1; c += 2) {
            const float l = block[static_cast<std::size_t>(c)];
            const float r = block[static_cast<std::size_t>(c + 1)];
            // Comparisons with NaN are false, so a NaN changes neither extreme.
            if (l < leftMin)
                leftMin = l;
            if (l > leftMax)
                leftMax = l;
            if (r < rightMin)
                rightMin = r;
            if (r > rightMax)
                rightMax = r;
        }
        levelLeft = std::sqrt(std::max(std::fabs(leftMin), std::fabs(leftMax)));
        levelRight = std::sqrt(std::max(std::fabs(rightMin), std::fabs(rightMax)));
        break;
    }
    default:
        return; // a kind without a meter keeps its last levels
    }
    data.PeakLeft.store(levelLeft, std::memory_order_relaxed);
    data.PeakRight.store(levelRight, std::memory_order_relaxed);
}
