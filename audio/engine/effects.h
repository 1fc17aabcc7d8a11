#pragma once
// Effect stages and the gain stage. Stages are attached on the GUI thread before the player
// starts; the player thread runs them.

#include "engine/stream_data.h"

// The gain stage's function: the even values scaled by GainLeft, the odd ones by GainRight,
// clamped to the kind's limits. Works in place and hands the block back.
TDArFloat GainProcess(Tovra_Data& data, void** analyzer);
// The mix of one input and the gain stage at gains of exactly 1.0 in one pass: `to` ends as
// it would after being zero-filled, having `from` added in the kind and passing GainProcess
// at unity, bit for bit. False (and `to` untouched) for a kind the stage does not know.
bool GainUnityInto(const TDArFloat& from, TDArFloat& to, std::int32_t sampleKind);
// The first ReadCount values of the block in its kind (the block itself for floats).
TDArFloat CopyAsSampleKind(const Tovra_Data& data);
