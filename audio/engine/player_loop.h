#pragma once
// The player loop's parts, shared by its files (player_loop.cpp, loop_*.cpp, aac_block.cpp,
// end_of_play.cpp) and by the web input, which decodes the first AAC frame the same way the
// loop does.
//
// Everything here runs on the player thread, except where the web input says otherwise.

#include <cstdint>

#include "engine/level_meter.h"
#include "engine/player.h"

// The working state of one run of a player's loop.
struct LoopRun {
    explicit LoopRun(Tovra_Player& owner) : player(owner) {}
    Tovra_Player& player;
    std::int64_t positionCounter = 0;
    // Device streams stopped at an end of stream that keeps the player for a new Start;
    // the next device write starts them again.
    bool deviceStreamsStopped = false;
};

// Waits while the player's gate is closed and leaves it open.
void PassGate(Tovra_Player& player);

// The input half of a round: everything the loop does for input i.
void RunInputStep(LoopRun& run, std::size_t inputIndex);
// PlayState from the inputs' RunState, with the repeat rule; never writes over a Stop.
void UpdatePlayState(Tovra_Player& player);

// The block reads, one per decoder kind. They block while the pipe is empty.
void ReadMpg123Block(Tovra_InStream& input);
// Throws std::runtime_error: "No stream info", or "AAC fill error" when the decoder refuses
// its input.
void ReadFdkAacBlock(Tovra_InStream& input);
void ReadOpusBlock(Tovra_InStream& input);

// The output half of a round for one enabled output; throws "Stream write error" when a WAV
// write fails, "Stream start error" when a device stream stopped at the end of a stream does
// not start again, and passes on what a stage or plugin throws.
void RunOutputStep(LoopRun& run, std::size_t outputIndex);

// The round's end when PlayState is 0 and KeepAfterEnd is set: finishes what a new Start
// cannot continue and waits, paused, for it.
void PauseAfterEndOfStream(LoopRun& run);
// Releases everything playing used; never throws.
void RunEndOfPlay(LoopRun& run);

// ---- fdk-aac frames (player thread; the web input's thread while it opens the input) ----

// The largest frame fdk-aac delivers, in 16-bit values: 2048 frames of 8 channels.
constexpr std::size_t kAacMaxFrameValues = 2048u * 8u;
// Bytes the loop reads from the pipe at a time.
constexpr std::size_t kAacReadBytes = 1024;
// Bytes taken from the pipe without a single decoded frame before an AAC stream counts as
// no audio: many frames' worth, so a stream that starts mid-frame always syncs.
constexpr std::size_t kAacSyncLimitBytes = 64u * 1024u;

// Reads up to kAacReadBytes from the input's pipe onto AacPendingBytes; the bytes read, 0 at
// the end of the stream or on a read error.
std::int64_t ReadAacBytes(Tovra_InStream& input);
// Hands the decoder what it takes of AacPendingBytes and keeps the rest for later; false
// when the decoder refused the bytes with an error.
bool FeedAacDecoder(Tovra_InStream& input);
