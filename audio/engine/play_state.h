#pragma once
// A player's PlayState and the one rule all its writers keep: a Stop stays a Stop.
//
// Threads: the GUI thread (Start, Stop, Pause, Resume) and the player thread (the state
// update after each round, the repeat rule) write it with no lock between them.

#include <atomic>
#include <cstdint>

enum class PlayStateCode : std::int32_t {
    NeverStarted = -1,
    Stopped = 0,
    Playing = 1,
    Paused = 2,
};

// Writes next into state unless it holds Stopped, in one step: a Stop stored by the GUI
// thread at any moment is never written over by the loop's state update or by a Pause or
// Resume; only a new Start, which stores its Playing plainly, undoes it.
inline void StoreUnlessStopped(std::atomic<PlayStateCode>& state, PlayStateCode next) {
    PlayStateCode current = state.load(std::memory_order_acquire);
    while (current != PlayStateCode::Stopped &&
           !state.compare_exchange_weak(current, next, std::memory_order_acq_rel)) {
    }
}
