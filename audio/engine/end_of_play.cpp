// The end of play: everything that playing used is released, once, on the player thread;
// and the pause that keeps a player for a new Start when its stream has ended.
//
// Each step is shielded from the errors of the others, so that a failing stage end function
// or WAV header write still leaves every device, decoder, reader and pipe closed.

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "engine/player_loop.h"

namespace {

template <typename Step> void Shielded(const char* what, Step&& step) noexcept {
    try {
        step();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lorvane: %s failed at the end of play: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "lorvane: %s failed at the end of play\n", what);
    }
}

void DestroyPluginInstances(Tovra_Player& player) {
    for (const auto& plugin : player.Plugins) {
        plugin->Processor.Release();
        plugin->ProcessorHandle = nullptr;
    }
}

void RunStageEndFunctions(std::vector<std::unique_ptr<Tovra_DSP>>& stages, Tovra_Data& data) {
    for (const auto& stage : stages) {
        if (stage->EndFunc != nullptr) {
            Shielded("a stage end function", [&] { stage->EndFunc(data, &stage->Analyzer); });
        }
    }
}

void RunAllStageEndFunctions(Tovra_Player& player) {
    for (const auto& input : player.Inputs) {
        RunStageEndFunctions(input->Effects, input->StreamData);
    }
    for (const auto& output : player.Outputs) {
        RunStageEndFunctions(output->Effects, output->StreamData);
    }
}

// The reader is stopped (and its thread ended) before the pipe it writes into is closed.
// The ended reader object itself stays with the input until the input is destroyed on the
// GUI thread: the GUI reads its format and station headers at any time, also while this
// player thread runs its end of play.
void ReleaseInput(Tovra_InStream& input) {
    if (input.WebReader) {
        input.WebReader->StopReading();
    }
    input.PipeReadStream_.reset();
    input.PipeWriteStream_.reset();
    const bool opus = input.OpusFile.Native() != nullptr;
    ReleaseInputDecoder(input);
    if (opus) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void FinishWaveOutput(Tovra_OutStream& output) {
    Tovra_Data& data = output.StreamData;
    if (data.EndpointKind == kEndpointWaveFile && output.WaveFile.WaveStream) {
        Shielded("finishing a WAV file", [&] { FinishWaveFile(data.SourceName, output.WaveFile); });
        output.WaveFile.WaveStream.reset(); // closed even when its header could not be written
    } else if (data.EndpointKind == kEndpointWaveMemory) {
        Shielded("writing a WAV file from memory",
                 [&] { WriteWaveFromMemory(data.SourceName, output.WaveFile); });
    }
}

void CloseOutput(Tovra_OutStream& output) {
    Tovra_Data& data = output.StreamData;
    if (data.EndpointKind == kEndpointDevice) {
        output.Device.Close();
        data.DecoderHandle = nullptr;
    } else {
        FinishWaveOutput(output);
    }
}

} // namespace

void ReleaseInputDecoder(Tovra_InStream& input) {
    input.Mpg123.Release();
    input.FdkAac.Release();
    input.OpusFile.Release();
    input.StreamData.DecoderHandle = nullptr;
    input.StreamData.OpusHandle = nullptr;
}

void RunEndOfPlay(LoopRun& run) {
    Tovra_Player& player = run.player;
    Shielded("destroying the plugin instances", [&] { DestroyPluginInstances(player); });
    RunAllStageEndFunctions(player);
    for (const auto& input : player.Inputs) {
        Shielded("releasing an input", [&] { ReleaseInput(*input); });
    }
    for (const auto& output : player.Outputs) {
        Shielded("closing an output", [&] { CloseOutput(*output); });
    }
    PostLoopProcedure(player.OnEnd);
    if (player.OnEndDirect != nullptr) {
        Shielded("the end-of-play callback", [&] { player.OnEndDirect(); });
    }
}

// A stream that has ended while KeepAfterEnd is set: the WAV files are finished (later
// blocks are not recorded), the devices stopped (the next device write starts them again),
// seekable inputs rewound, and the loop waits at its next gate pass for a new Start.
void PauseAfterEndOfStream(LoopRun& run) {
    Tovra_Player& player = run.player;
    RunAllStageEndFunctions(player);
    for (const auto& output : player.Outputs) {
        Shielded("finishing an output", [&] { FinishWaveOutput(*output); });
    }
    PostLoopProcedure(player.OnEnd);
    for (const auto& output : player.Outputs) {
        if (output->Device.IsOpen()) {
            output->Device.Stop();
            run.deviceStreamsStopped = true;
        }
    }
    if (player.OnEndDirect != nullptr) {
        Shielded("the end-of-play callback", [&] { player.OnEndDirect(); });
    }
    for (const auto& input : player.Inputs) {
        Tovra_Data& data = input->StreamData;
        data.SeekTarget.store(0, std::memory_order_release);
        if (!data.CanSeek) {
            continue;
        }
        if (data.DecoderKind == kDecoderMpg123) {
            input->Mpg123.SeekToFrame(0);
        } else if (data.DecoderKind == kDecoderOpusFile) {
            input->OpusFile.SeekToFrame(0);
        }
    }
    player.Gate().Reset();
    PlayStateCode stopped = PlayStateCode::Stopped;
    if (!player.PlayState.compare_exchange_strong(stopped, PlayStateCode::Paused,
                                                  std::memory_order_seq_cst)) {
        player.Gate().Set(); // a Start came in meanwhile: it must not be held at the gate
        return;
    }
    // A Release that cleared KeepAfterEnd while this ran found PlayState 0, so its Stop did
    // nothing: the stop is made here, or the loop would wait for a Start that never comes.
    // Both sides write, then read the other's field, in one total order (seq_cst), so at
    // least one of them sees the other.
    if (!player.KeepAfterEnd.load(std::memory_order_seq_cst)) {
        PlayStateCode paused = PlayStateCode::Paused;
        if (player.PlayState.compare_exchange_strong(paused, PlayStateCode::Stopped,
                                                     std::memory_order_seq_cst)) {
            player.Gate().Set(); // else a later Start or Stop has set the gate as it needs
        }
    }
}
