#pragma once
// The one owner of every player's life: the slot table, the players a take-over left to
// finish on their own, and the end of each player's loop, which the GUI thread waits for.
//
// Threads: the GUI thread owns the tables and destroys players; a player thread touches this
// module twice, at the start of its loop (a counter) and at its end (the end-of-loop signal,
// once). Nothing here is taken on the audio path.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/sample_block.h"

class Tovra_Player;

using PlayerLifeClock = std::chrono::steady_clock;

// The slot table: each slot owns its player, an empty slot holds none and is free. Grown
// only by FlatNewPlayer, never shrunk. GUI thread only.
extern std::vector<std::unique_ptr<Tovra_Player>>& PlayerSlots;
// Players whose slot was taken over while their loop still ran: held here, and destroyed
// once their loop has ended (by the next take-over or the shutdown). GUI thread only.
extern std::vector<std::unique_ptr<Tovra_Player>>& DetachedPlayers;

// Per slot, per input, the levels appended by the player loop.
extern TDArIARFloat LevelHistory;
// Guards LevelHistory and the players' SlotIndex: player threads append to it while
// FlatNewPlayer may grow it or detach a player.
extern std::mutex LevelHistoryMutex;

// Player loops that have started and not yet ended, so that a shutdown can tell whether a
// player thread might still call into a library.
extern std::atomic<int> RunningPlayerLoops;

// Player thread, first thing of its loop.
void CountLoopStarted();
// The end of a player's loop, once: the player becomes unusable and every waiter wakes.
// `loopRan` is false for a player that ended without a thread of its own. After this the
// player thread touches the player no more.
void SignalLoopEnded(Tovra_Player& player, bool loopRan);

// True while the player's loop may still run: started and not yet ended.
bool LoopMayRun(const Tovra_Player& player);

// Waits until the loops of all `players` have ended or `deadline` has passed; true when they
// have ended. Returns as soon as the last one ends.
bool WaitForLoopsToEnd(const std::vector<Tovra_Player*>& players,
                       PlayerLifeClock::time_point deadline);

// Waits up to `bound` for the loops of stopped `players` to end; a loop still running then
// is most likely blocked in a read of a server that keeps its connection without sending
// audio: its readers are stopped, which ends the read, and it gets one more second. True
// when every loop has ended.
bool EndStoppedLoops(const std::vector<Tovra_Player*>& players, PlayerLifeClock::duration bound);

// Every player alive: in a slot or detached.
std::vector<Tovra_Player*> LivePlayers();

// Destroys every player, in a slot or detached, whose loop has ended; a slot whose player is
// destroyed becomes free.
void DestroyEndedPlayers();
// Destroys the slot's player when no loop of it runs, else moves it out of the slot to
// finish on its own. The slot is free afterwards.
void FreeSlot(std::size_t slot);
