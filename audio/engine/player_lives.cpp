// The one owner of every player's life (see player_lives.h).
//
// The tables live in an object that is never destroyed: a loop that outlives the shutdown
// keeps running until the process ends, and no destructor at exit may wait for it or free
// its player under it.

#include "engine/player_lives.h"

#include <algorithm>
#include <condition_variable>

#include "engine/player.h"

namespace {

constexpr auto kStoppedReadersBound = std::chrono::seconds(1);

struct PlayerLives {
    std::vector<std::unique_ptr<Tovra_Player>> slots;
    std::vector<std::unique_ptr<Tovra_Player>> detached;
    // Taken by a player thread only to signal the end of its loop.
    std::mutex endMutex;
    std::condition_variable loopEnded;
};

PlayerLives& Lives() {
    static auto* lives = new PlayerLives();
    return *lives;
}

bool LoopEnded(const Tovra_Player& player) {
    return !player.Usable.load(std::memory_order_acquire);
}

// A loop blocked in a read of its pipe ends once the reader is gone: stopping the reader
// closes the pipe's write end, the read sees end of file and the input ends. Safe also
// while the loop runs its end of play: a reader stays with its input until this thread
// frees the player, and StopReading may run on two threads at once.
void StopReaders(Tovra_Player& player) {
    for (auto& input : player.Inputs) {
        if (input && input->WebReader) {
            input->WebReader->StopReading();
        }
    }
}

} // namespace

std::vector<std::unique_ptr<Tovra_Player>>& PlayerSlots = Lives().slots;
std::vector<std::unique_ptr<Tovra_Player>>& DetachedPlayers = Lives().detached;
TDArIARFloat LevelHistory;
std::mutex LevelHistoryMutex;
std::atomic<int> RunningPlayerLoops{0};

void CountLoopStarted() {
    RunningPlayerLoops.fetch_add(1, std::memory_order_acq_rel);
}

void SignalLoopEnded(Tovra_Player& player, bool loopRan) {
    PlayerLives& lives = Lives();
    {
        std::lock_guard<std::mutex> lock(lives.endMutex);
        player.Usable.store(false, std::memory_order_release);
        if (loopRan) {
            RunningPlayerLoops.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    lives.loopEnded.notify_all();
}

// A player that never got a thread has no loop that could run; one whose thread could not
// start has ended without it.
bool LoopMayRun(const Tovra_Player& player) {
    return player.LoopThread != nullptr && !LoopEnded(player);
}

bool WaitForLoopsToEnd(const std::vector<Tovra_Player*>& players,
                       PlayerLifeClock::time_point deadline) {
    PlayerLives& lives = Lives();
    std::unique_lock<std::mutex> lock(lives.endMutex);
    return lives.loopEnded.wait_until(lock, deadline, [&] {
        return std::all_of(players.begin(), players.end(),
                           [](const Tovra_Player* p) { return !LoopMayRun(*p); });
    });
}

bool EndStoppedLoops(const std::vector<Tovra_Player*>& players, PlayerLifeClock::duration bound) {
    if (WaitForLoopsToEnd(players, PlayerLifeClock::now() + bound)) {
        return true;
    }
    for (Tovra_Player* player : players) {
        if (LoopMayRun(*player)) {
            StopReaders(*player);
        }
    }
    return WaitForLoopsToEnd(players, PlayerLifeClock::now() + kStoppedReadersBound);
}

std::vector<Tovra_Player*> LivePlayers() {
    std::vector<Tovra_Player*> players;
    for (const auto* table : {&PlayerSlots, &DetachedPlayers}) {
        for (const auto& player : *table) {
            if (player) {
                players.push_back(player.get());
            }
        }
    }
    return players;
}

void DestroyEndedPlayers() {
    for (auto& player : PlayerSlots) {
        if (player && LoopEnded(*player)) {
            player.reset();
        }
    }
    std::erase_if(DetachedPlayers,
                  [](const std::unique_ptr<Tovra_Player>& player) { return LoopEnded(*player); });
}

void FreeSlot(std::size_t slot) {
    std::unique_ptr<Tovra_Player>& owner = PlayerSlots[slot];
    if (!owner || !LoopMayRun(*owner)) {
        owner.reset();
        return;
    }
    // Its thread reads SlotIndex under the level-history lock when it appends levels.
    {
        std::lock_guard<std::mutex> lock(LevelHistoryMutex);
        owner->SlotIndex = -1;
    }
    DetachedPlayers.push_back(std::move(owner));
}
