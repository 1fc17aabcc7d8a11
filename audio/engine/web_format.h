#pragma once
// The stream format as the procedural interface reports it and as a caller forces it when it
// adds a web input: one lower than the reader's codes.

#include <cstdint>

#include "ovra_httpgetthread.h"

enum class WebFormat : std::int32_t {
    Unknown = -1, // also: the format a forced-format argument of -1 leaves to the reader
    Mp3 = 0,
    Opus = 1,
    Aac = 2,
};

constexpr WebFormat WebFormatOf(StreamFormat format) {
    return static_cast<WebFormat>(static_cast<std::int32_t>(format) - 1);
}
