// The end of play: everything that playing used is released, once, on the player thread;
// and the pause that keeps a player for a new Start when its stream has ended.
//
// Each step is shielded from the errors of the others, so that a failing stage end function
// or WAV header write still leaves every device, decoder, reader and pipe closed.

#include "bindings/mpg123_binding.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "bindings/fdkaac_binding.h"
#include "bindings/opusfile_binding.h"
#include "bindings/portaudio_binding.h"
#include "bindings/soundtouch_binding.h"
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
        if (plugin->ProcessorHandle == nullptr) {
            continue;
        }
        if (plugin->PluginName == "soundtouch") {
            auto* handle = static_cast<HANDLE>(plugin->ProcessorHandle);
            if (SoundTouchApi.soundtouch_clear != nullptr) {
                SoundTouchApi.soundtouch_clear(handle);
            }
            if (SoundTouchApi.soundtouch_destroyInstance != nullptr) {
                SoundTouchApi.soundtouch_destroyInstance(handle);
                plugin->ProcessorHandle = nullptr;
            }
        } else if (plugin->PluginName == "getbpm" && SoundTouchApi.bpm_destroyInstance != nullptr) {
            SoundTouchApi.bpm_destroyInstance(static_cast<HANDLE>(plugin->ProcessorHandle));
            plugin->ProcessorHandle = nullptr;
        }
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

    Tovra_Data& data = input.StreamData;
    switch (data.DecoderKind) {
    case kDecoderMpg123:
        if (data.DecoderHandle != nullptr && Mpg123Api.mpg123_close != nullptr &&
            Mpg123Api.mpg123_delete != nullptr) {
            auto* handle = static_cast<mpg123_handle*>(data.DecoderHandle);
            Mpg123Api.mpg123_close(handle);
            Mpg123Api.mpg123_delete(handle);
        }
        break;
    case kDecoderFdkAac:
        if (data.DecoderHandle != nullptr && FdkAacApi.aacDecoder_Close != nullptr) {
            FdkAacApi.aacDecoder_Close(static_cast<HANDLE_AACDECODER>(data.DecoderHandle));
        }
        break;
    case kDecoderOpusFile:
        if (data.OpusHandle != nullptr && OpusFileApi.op_free != nullptr) {
            OpusFileApi.op_free(static_cast<OggOpusFile*>(data.OpusHandle));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        break;
    default:
        break;
    }
    data.DecoderHandle = nullptr;
    data.OpusHandle = nullptr;
    input.AacPendingBytes.clear();
    input.AacPendingSamples.clear();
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
        if (data.DecoderHandle != nullptr && PortAudioApi.Pa_StopStream != nullptr &&
            PortAudioApi.Pa_CloseStream != nullptr) {
            PortAudioApi.Pa_StopStream(data.DecoderHandle);
            PortAudioApi.Pa_CloseStream(data.DecoderHandle);
        }
        data.DecoderHandle = nullptr;
    } else {
        FinishWaveOutput(output);
    }
}

} // namespace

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
    player.Usable.store(false, std::memory_order_release);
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
        Tovra_Data& data = output->StreamData;
        if (data.EndpointKind == kEndpointDevice && data.DecoderHandle != nullptr &&
            PortAudioApi.Pa_StopStream != nullptr) {
            PortAudioApi.Pa_StopStream(data.DecoderHandle);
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
        if (data.DecoderKind == kDecoderMpg123 && Mpg123Api.mpg123_seek != nullptr) {
            Mpg123Api.mpg123_seek(static_cast<mpg123_handle*>(data.DecoderHandle), 0, SEEK_SET);
        } else if (data.DecoderKind == kDecoderOpusFile && OpusFileApi.op_pcm_seek != nullptr) {
            OpusFileApi.op_pcm_seek(static_cast<OggOpusFile*>(data.OpusHandle), 0);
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
