#pragma once
// The player loop's parts, shared by its files (player_loop.cpp, loop_*.cpp, block_reads.cpp,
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
// Releases the input's decoder and clears the stream record's handles (the end of play and a
// failed add).
void ReleaseInputDecoder(Tovra_InStream& input);
