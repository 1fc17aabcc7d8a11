#pragma once
// A player: its inputs, outputs and plugins, its thread and its control state. Who owns a
// player and when its loop has ended: engine/player_lives.h.
//
// Threads: the GUI thread makes every control call; each started player has a player thread.
// Fields are grouped by the thread that writes them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/play_state.h"
#include "engine/player_lives.h"
#include "engine/streams.h"
#include "platform/auto_reset_event.h"
#include "platform/thread.h"

// Called on the player thread itself.
using DirectCallback = void (*)();

class Tovra_Player {
public:
    Tovra_Player();
    virtual ~Tovra_Player(); // waits for the thread; frees the gate, outputs, inputs, plugins

    // Control (GUI thread).
    void Start(bool keepAfterEnd, std::int32_t repeatCount, bool startPaused);
    void Release();
    void Resume();
    void Stop();
    void Pause();
    void SetSeekTarget(std::int32_t input, std::int32_t frame);
    void SetInputMeterMode(std::int32_t input, MeterModeCode meterMode);

    // Set-up (GUI thread, before Start).
    std::int32_t AddWebInput(const char* url, std::int32_t targetOutput, std::int32_t sampleKind,
                             std::int32_t blockFrames, std::int32_t forcedFormat, bool icyWanted);
    std::int32_t AddDeviceOutput(std::int32_t device, double latency, double sampleRate,
                                 std::int32_t channels, std::int32_t sampleKind,
                                 std::int32_t blockFrames, std::int32_t chunkFrames);
    std::int32_t AddWaveFileOutput(const char* filePath, double sampleRate, std::int32_t channels,
                                   std::int32_t sampleKind, std::int32_t blockFrames,
                                   std::int32_t fileKind);
    std::int32_t AttachOutputEffect(std::int32_t output, EffectFunc preFunc, EffectFunc mainFunc,
                                    EffectFunc endFunc, LoopProcedure onBlock);
    std::int32_t AttachOutputGain(std::int32_t output, double gainLeft, double gainRight);
    std::int32_t AttachPlugin(const char* pluginName, double sampleRate, std::int32_t channels);
    // GUI thread at any time: handed to the player thread (see Tovra_Plugin).
    void SetTempoPitch(std::int32_t plugin, float tempo, float pitch, bool enable);

    // The player thread's procedure.
    void RunLoop();

    // Written by the GUI thread.
    std::unique_ptr<PlatformThread> LoopThread;
    std::unique_ptr<AutoResetEvent> PauseGate;
    bool UseGlobalPause = false;
    std::int32_t SlotIndex = -1;
    LoopProcedure OnStart, OnLoopStart, OnLoopEnd, OnEnd;
    DirectCallback OnEndDirect = nullptr;
    std::vector<std::unique_ptr<Tovra_InStream>> Inputs;
    std::vector<std::unique_ptr<Tovra_OutStream>> Outputs;
    std::vector<std::unique_ptr<Tovra_Plugin>> Plugins;

    // Written by both threads.
    std::atomic<bool> Usable{true}; // false once the loop has ended (SignalLoopEnded)
    std::atomic<PlayStateCode> PlayState{PlayStateCode::NeverStarted};
    std::atomic<std::int32_t> RepeatCount{0};
    std::atomic<bool> KeepAfterEnd{false};

    // The gate this player passes: its own or the loader's shared one.
    AutoResetEvent& Gate();

private:
    void EndWithoutLoop();
};
