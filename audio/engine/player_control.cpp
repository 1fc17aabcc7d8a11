// Player control: start, pause, resume, stop and release, and the pause gate.
//
// Every operation here runs on the GUI thread. The player thread shares PlayState,
// RepeatCount, the inputs' RunState and SeekTarget with it; those are atomic, and PlayState
// 0 (stopped) is never written over by anything but a new Start.

#include <cstdio>

#include "engine/player_loop.h"
#include "loader/library_loader.h"

namespace {

// Playing or paused: the states in which Pause and Resume act.
bool IsStarted(PlayStateCode state) {
    return state == PlayStateCode::Playing || state == PlayStateCode::Paused;
}

} // namespace

Tovra_Player::Tovra_Player() : PauseGate(std::make_unique<AutoResetEvent>()) {}

// Runs on the GUI thread, only after the loop has ended (or was never started): the join
// then returns at once or as soon as the thread has wound down.
Tovra_Player::~Tovra_Player() {
    if (LoopThread) {
        LoopThread->Join();
        LoopThread.reset();
    }
    PauseGate.reset();
    Outputs.clear();
    Inputs.clear();
    Plugins.clear();
}

AutoResetEvent& Tovra_Player::Gate() {
    if (UseGlobalPause && LibraryLoader != nullptr && LibraryLoader->SharedPauseGate) {
        return *LibraryLoader->SharedPauseGate;
    }
    return *PauseGate;
}

void Tovra_Player::Start(bool keepAfterEnd, std::int32_t repeatCount, bool startPaused) {
    if (!Usable.load(std::memory_order_acquire)) {
        return;
    }
    const std::int32_t pendingRepeats = RepeatCount.load(std::memory_order_acquire);
    if (pendingRepeats != 0 && pendingRepeats != 1) {
        return; // still working through the repeats of an earlier Start
    }
    RepeatCount.store(repeatCount, std::memory_order_release);
    KeepAfterEnd.store(keepAfterEnd, std::memory_order_release);

    // The device streams are started here only while no player thread exists: once it
    // runs, it alone touches them (a stream restarted from here could meet the thread
    // closing it at the end of play). A running thread restarts streams it stopped itself.
    bool devicesStarted = true;
    if (!LoopThread) {
        for (const auto& output : Outputs) {
            if (output->Device.IsOpen() && output->Device.Start() != paNoError) {
                devicesStarted = false;
            }
        }
    }
    for (const auto& input : Inputs) {
        input->StreamData.RunState.store(RunStateCode::Playing, std::memory_order_release);
    }
    PlayState.store(PlayStateCode::Playing, std::memory_order_release);

    // A paused start only closes the gate: opening it first, even for a moment, would let a
    // running player thread slip through a whole round before it is closed again.
    if (startPaused) {
        Gate().Reset();
    } else {
        Gate().Set();
    }

    if (!LoopThread) {
        LoopThread = std::make_unique<PlatformThread>([this] { RunLoop(); });
        if (!devicesStarted) {
            std::fprintf(stderr, "lorvane: play ended by an error: Stream start error\n");
            EndWithoutLoop();
        } else if (!LoopThread->Start()) {
            std::fprintf(stderr, "lorvane: the player thread could not be created\n");
            EndWithoutLoop();
        }
    }
}

// A player that cannot play (its thread or a device stream would not start) ends as a loop
// that met an error does: the end of play runs here, as no player thread exists to run
// it, and the player is then one whose loop has ended, which a take-over or the shutdown
// frees.
void Tovra_Player::EndWithoutLoop() {
    PlayState.store(PlayStateCode::Stopped, std::memory_order_release);
    LoopRun run(*this);
    RunEndOfPlay(run);
    SignalLoopEnded(*this, false);
}

void Tovra_Player::Release() {
    if (!Usable.load(std::memory_order_acquire)) {
        return;
    }
    RepeatCount.store(0, std::memory_order_release);
    // seq_cst with Stop's read of PlayState: see PauseAfterEndOfStream.
    KeepAfterEnd.store(false, std::memory_order_seq_cst);
    if (!LoopThread) {
        Start(false, 0, false);
    }
    Stop();
}

void Tovra_Player::Resume() {
    if (!Usable.load(std::memory_order_acquire) || !IsStarted(PlayState.load())) {
        return;
    }
    StoreUnlessStopped(PlayState, PlayStateCode::Playing);
    Gate().Set();
}

void Tovra_Player::Stop() {
    if (!Usable.load(std::memory_order_acquire)) {
        return;
    }
    const PlayStateCode state = PlayState.load(std::memory_order_seq_cst);
    if (state == PlayStateCode::Stopped) {
        return;
    }
    if (state == PlayStateCode::NeverStarted) {
        // The thread is made with its gate closed, so it cannot run ahead of the stop.
        Start(false, 0, true);
    }
    RepeatCount.store(0, std::memory_order_release);
    Gate().Set();
    PlayState.store(PlayStateCode::Stopped, std::memory_order_release);
}

void Tovra_Player::Pause() {
    if (!Usable.load(std::memory_order_acquire) || !IsStarted(PlayState.load())) {
        return;
    }
    Gate().Reset();
    StoreUnlessStopped(PlayState, PlayStateCode::Paused);
}

// Also called by the player thread for the repeat rule.
void Tovra_Player::SetSeekTarget(std::int32_t input, std::int32_t frame) {
    if (!Usable.load(std::memory_order_acquire) || input < 0 ||
        static_cast<std::size_t>(input) >= Inputs.size()) {
        return;
    }
    Inputs[static_cast<std::size_t>(input)]->StreamData.SeekTarget.store(frame,
                                                                         std::memory_order_release);
}

void Tovra_Player::SetInputMeterMode(std::int32_t input, MeterModeCode meterMode) {
    if (!Usable.load(std::memory_order_acquire) || input < 0 ||
        static_cast<std::size_t>(input) >= Inputs.size()) {
        return;
    }
    Inputs[static_cast<std::size_t>(input)]->StreamData.MeterMode.store(meterMode,
                                                                        std::memory_order_relaxed);
}
