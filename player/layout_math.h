#pragma once
// The arithmetic of the window's layout: rounding, the font height for a screen and the
// scaling of design sizes by that font height.

#include <cstdint>

// The nearest integer; halves go to the even neighbour (2.5 -> 2, 3.5 -> 4).
std::int32_t RoundHalfEven(double value);

// The window's font height for a screen of this height in pixels: height / 800 x 12.
std::int32_t FontScaleForScreenHeight(std::int32_t screenHeight);

// A design size (made for a font 11 pixels high) scaled to fontHeight.
std::int32_t ScaleDesignSize(double designSize, std::int32_t fontHeight);

struct DesignRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t cx = 0;
    std::int32_t cy = 0;
};

DesignRect ScaleDesignRect(const DesignRect& rect, std::int32_t fontHeight);
