#pragma once
// Sample blocks: 32-bit elements that hold floats (kind 0), 32-bit integers (kind 1) or two
// 16-bit integers each (kind 2, first at the lower address). Interleaved, left at even
// positions. The views and conversions every part of the engine reads blocks through.

#include <cstdint>
#include <vector>

using TDArFloat = std::vector<float>;
using TDArShort = std::vector<std::int16_t>;
using TDArLong = std::vector<std::int32_t>;
using TDArPARFloat = std::vector<TDArFloat>;
using TDArIARFloat = std::vector<TDArPARFloat>;

constexpr std::int32_t kSampleFloat32 = 0;
constexpr std::int32_t kSampleInt32 = 1;
constexpr std::int32_t kSampleInt16 = 2;

// Sample blocks are typed float but hold 16- or 32-bit integers for the integer kinds; these
// views may alias the floats.
typedef std::int16_t __attribute__((__may_alias__)) AliasedInt16;
typedef std::int32_t __attribute__((__may_alias__)) AliasedInt32;

inline AliasedInt16* Int16View(TDArFloat& block) {
    return reinterpret_cast<AliasedInt16*>(block.data());
}
inline const AliasedInt16* Int16View(const TDArFloat& block) {
    return reinterpret_cast<const AliasedInt16*>(block.data());
}
inline AliasedInt32* Int32View(TDArFloat& block) {
    return reinterpret_cast<AliasedInt32*>(block.data());
}
inline const AliasedInt32* Int32View(const TDArFloat& block) {
    return reinterpret_cast<const AliasedInt32*>(block.data());
}

// A float scaled to a 32-bit integer: trunc(x × 2^31), the product in single precision,
// clamped to the integer's range (NaN gives 0), so that no value overflows the conversion.
inline std::int32_t FloatToInt32(float x) {
    const float scaled = x * 2147483648.0f;
    if (scaled != scaled) {
        return 0;
    }
    if (scaled >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (scaled <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(scaled);
}

// A float scaled to a 16-bit integer: trunc(x × 32768), single precision, clamped.
inline std::int16_t FloatToInt16(float x) {
    const float scaled = x * 32768.0f;
    if (scaled != scaled) {
        return 0;
    }
    if (scaled >= 32767.0f) {
        return INT16_MAX;
    }
    if (scaled <= -32768.0f) {
        return INT16_MIN;
    }
    return static_cast<std::int16_t>(scaled);
}
