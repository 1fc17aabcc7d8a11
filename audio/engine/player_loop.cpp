// The player thread's procedure: its start, its rounds and the state update between the
// input and the output half of a round.

#include <algorithm>
#include <cstdio>
#include <exception>

#include "engine/player_loop.h"

namespace {

void RunRound(LoopRun& run) {
    Tovra_Player& player = run.player;
    PostLoopProcedure(player.OnLoopStart);
    PassGate(player);
    for (std::size_t i = 0; i < player.Inputs.size(); ++i) {
        RunInputStep(run, i);
    }
    if (player.PlayState.load(std::memory_order_acquire) != PlayStateCode::Stopped) {
        UpdatePlayState(player);
    }
    PassGate(player);
    if (player.PlayState.load(std::memory_order_acquire) == PlayStateCode::Playing) {
        for (std::size_t o = 0; o < player.Outputs.size(); ++o) {
            if (player.Outputs[o]->StreamData.Enabled) {
                RunOutputStep(run, o);
            }
        }
    }
}

// The round's end; true when another round follows.
bool EndRound(LoopRun& run) {
    Tovra_Player& player = run.player;
    PostLoopProcedure(player.OnLoopEnd);
    if (player.Inputs.size() > 1) {
        for (const auto& input : player.Inputs) {
            std::fill(input->StreamData.Samples.begin(), input->StreamData.Samples.end(), 0.0f);
        }
    }
    if (player.PlayState.load(std::memory_order_acquire) != PlayStateCode::Stopped) {
        return true;
    }
    if (player.KeepAfterEnd.load(std::memory_order_acquire)) {
        PauseAfterEndOfStream(run);
        return true;
    }
    return false;
}

void RunRounds(LoopRun& run) {
    Tovra_Player& player = run.player;
    PassGate(player);
    PostLoopProcedure(player.OnStart);
    PassGate(player);
    do {
        RunRound(run);
    } while (EndRound(run));
}

} // namespace

void PassGate(Tovra_Player& player) {
    player.Gate().Pass();
}

void UpdatePlayState(Tovra_Player& player) {
    PlayStateCode state = PlayStateCode::Stopped;
    for (const auto& input : player.Inputs) {
        if (!input->StreamData.Enabled) {
            continue;
        }
        const RunStateCode runState = input->StreamData.RunState.load(std::memory_order_acquire);
        if (runState == RunStateCode::Playing) {
            state = PlayStateCode::Playing;
        } else if (runState == RunStateCode::Paused && state == PlayStateCode::Stopped) {
            state = PlayStateCode::Paused;
        }
    }
    if (state == PlayStateCode::Stopped) {
        std::int32_t repeats = player.RepeatCount.load(std::memory_order_acquire);
        if (repeats != 0 && repeats != 1) {
            for (std::size_t i = 0; i < player.Inputs.size(); ++i) {
                player.SetSeekTarget(static_cast<std::int32_t>(i), 0);
                player.Inputs[i]->StreamData.RunState.store(RunStateCode::Playing,
                                                            std::memory_order_release);
            }
            state = PlayStateCode::Playing;
            // Counted down only while positive; a Stop's 0 in between is kept.
            while (repeats > 0 && !player.RepeatCount.compare_exchange_weak(
                                      repeats, repeats - 1, std::memory_order_acq_rel)) {
            }
        }
    }
    StoreUnlessStopped(player.PlayState, state);
}

// Player thread. An error of a round (a decoder without stream information, a failed WAV
// write, whatever a stage or plugin throws) ends play just like a Stop: the end of play
// still closes the devices, decoders, reader and pipe and finishes the WAV files. Nothing
// leaves this function.
void Tovra_Player::RunLoop() {
    CountLoopStarted();
    LoopRun run(*this);
    try {
        RunRounds(run);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lorvane: play ended by an error: %s\n", e.what());
        PlayState.store(PlayStateCode::Stopped, std::memory_order_release);
    } catch (...) {
        std::fprintf(stderr, "lorvane: play ended by an unknown error\n");
        PlayState.store(PlayStateCode::Stopped, std::memory_order_release);
    }
    RunEndOfPlay(run);
    SignalLoopEnded(*this, true);
}
