#pragma once
// The inputs, outputs, effect stages and plugins of a player.
//
// Threads: fields are grouped by the thread that writes them; a field that two threads touch
// while a player runs is atomic.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/mpg123_decoder.h"

#include "engine/device_stream.h"
#include "engine/fdkaac_decoder.h"
#include "engine/opusfile_decoder.h"
#include "engine/soundtouch_instance.h"
#include "engine/stream_data.h"
#include "engine/wave_output.h"
#include "ovra_httpgetthread.h"
#include "platform/event_poster.h"
#include "platform/pipe_stream.h"

// An effect stage function: the stream's record and the address of the stage's Analyzer.
using EffectFunc = TDArFloat (*)(Tovra_Data& data, void** analyzer);
// A plugin's processing function.
using PluginSettings = long double[8];
using PluginFunc = TDArFloat (*)(TDArFloat& block, void* processorHandle, void* processorHandle2,
                                 Tovra_Data& data, const PluginSettings& settings);

class Tovra_DSP {
public:
    Tovra_DSP() = default;
    virtual ~Tovra_DSP();             // frees Analyzer
    std::atomic<bool> Enabled{false}; // GUI switches the gain stage at any time
    EffectFunc PreFunc = nullptr;
    EffectFunc MainFunc = nullptr;
    EffectFunc EndFunc = nullptr;
    LoopProcedure OnBlock;
    void* Analyzer = nullptr;
    void (*FreeAnalyzer)(void*) = nullptr; // how the stage frees its Analyzer, if it has one
};

class Tovra_InStream {
public:
    Tovra_InStream();
    virtual ~Tovra_InStream(); // frees the stages, stops and frees the reader, closes the pipe
    Tovra_Data StreamData;
    std::vector<std::unique_ptr<Tovra_DSP>> Effects;
    // Owned by the input. A failed add stops and frees it; the end of play only stops it,
    // since the GUI thread reads its format and headers at any time: the ended reader is
    // freed with the input, on the GUI thread.
    std::unique_ptr<TThreadHttpGetter> WebReader;
    std::int32_t PipeReadHandle = 0;
    std::int32_t PipeWriteHandle = 0;
    std::unique_ptr<PipeReadStream> PipeReadStream_;
    std::unique_ptr<PipeWriteStream> PipeWriteStream_;
    LoopProcedure OnBlock;

    // The latest ICY text of an mpg123 input, taken on the player thread after each read
    // so the GUI never calls into a decoder the player thread is using.
    std::mutex IcyMutex;
    bool IcyTextSet = false;     // guarded by IcyMutex
    std::int32_t IcyResult = -1; // mpg123_icy's last result, guarded by IcyMutex
    std::string IcyText;         // guarded by IcyMutex

    // The decoder of DecoderKind, owned here: the add opens it (GUI thread), the loop reads
    // it and the end of play releases it (player thread). DecoderHandle and OpusHandle are
    // its handle as the stream record names it.
    Mpg123Decoder Mpg123;
    FdkAacDecoder FdkAac;
    OpusFileDecoder OpusFile;
};

class Tovra_OutStream {
public:
    Tovra_OutStream();
    virtual ~Tovra_OutStream(); // frees the effect stages only
    Tovra_Data StreamData;
    std::vector<std::unique_ptr<Tovra_DSP>> Effects;
    PaStreamParameters DeviceParams{};
    WaveFileState WaveFile;
    // A device output's stream, owned here; DecoderHandle is its handle as the stream record
    // names it.
    DeviceStream Device;
};

class Tovra_Plugin {
public:
    Tovra_Plugin();
    std::atomic<bool> Enabled{false}; // GUI (SetTempoPitch) and player thread
    std::string PluginName;
    void* ProcessorHandle = nullptr; // Processor's instance
    void* ProcessorHandle2 = nullptr;
    PluginFunc ProcessFunc = nullptr;
    PluginSettings Settings;

    // A tempo/pitch change handed from the GUI thread; the player thread alone calls
    // into the SoundTouch instance and applies it before the next block. Both factors
    // travel in one word (tempo's bits low, pitch's high), so a block never gets the
    // tempo of one change with the pitch of another.
    std::atomic<bool> TempoPitchPending{false};
    std::atomic<std::uint64_t> PendingFactors{0};

    // The SoundTouch instance, owned here.
    SoundTouchInstance Processor;
};
