#pragma once
// The level meter of a block (player thread; read by the GUI thread through PeakLeft and
// PeakRight).

#include <cstdint>

#include "engine/stream_data.h"

// Levels of a block into data's PeakLeft/PeakRight: the larger magnitude of each side's
// extremes, as a square root of the full-scale fraction; divisor is the float divisor d.
void MeasureLevels(Tovra_Data& data, std::int64_t readCount, std::int32_t divisor);
// The float divisor of an input's level meter: 2 for the decoders of web inputs.
std::int32_t InputLevelDivisor(const Tovra_Data& data);
