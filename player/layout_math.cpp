/*
 * Derives a font height from the screen height and scales design sizes by it, rounding each result
 * with RoundHalfEven.
 */
#include "layout_math.h"

#include <cfenv>
#include <cmath>

std::int32_t RoundHalfEven(double value) {
    // nearbyint follows the rounding mode, which is to-nearest-even unless changed.
    const int savedMode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(savedMode);
    return static_cast<std::int32_t>(rounded);
}

std::int32_t FontScaleForScreenHeight(std::int32_t screenHeight) {
    // A screen 1080 pixels high gives 1.35 x 12 = 16.2, so 16.
    return RoundHalfEven(static_cast<double>(screenHeight) / 800.0 * 12.0);
}

std::int32_t ScaleDesignSize(double designSize, std::int32_t fontHeight) {
    // At font height 16 a design size of 100 gives 145.45, so 145.
    return RoundHalfEven(designSize * (static_cast<double>(fontHeight) / 11.0));
}

DesignRect ScaleDesignRect(const DesignRect& rect, std::int32_t fontHeight) {
    return {ScaleDesignSize(rect.x, fontHeight), ScaleDesignSize(rect.y, fontHeight),
            ScaleDesignSize(rect.cx, fontHeight), ScaleDesignSize(rect.cy, fontHeight)};
}
