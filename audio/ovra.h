#pragma once
// The audio engine's types and tables.
//
// Threads: the GUI thread makes every procedural call; each started player has a player
// thread; each web input has a reader thread. Fields are grouped by the thread that
// writes them. A field that two threads touch while a player runs is atomic; the rest
// are written on the GUI thread before the player thread starts (the thread's creation
// orders them) or only ever by the player thread.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <portaudio.h>

#include "ovra_httpgetthread.h"
#include "platform/auto_reset_event.h"
#include "platform/event_poster.h"
#include "platform/pipe_stream.h"
#include "platform/thread.h"

// Sample blocks: 32-bit elements that hold floats (kind 0), 32-bit integers (kind 1) or
// two 16-bit integers each (kind 2, first at the lower address). Interleaved, left at
// even positions.
using TDArFloat = std::vector<float>;
using TDArShort = std::vector<std::int16_t>;
using TDArLong = std::vector<std::int32_t>;
using TDArPARFloat = std::vector<TDArFloat>;
using TDArIARFloat = std::vector<TDArPARFloat>;

constexpr std::int32_t kSampleFloat32 = 0;
constexpr std::int32_t kSampleInt32 = 1;
constexpr std::int32_t kSampleInt16 = 2;

constexpr std::int8_t kDecoderNone = -1;
constexpr std::int8_t kDecoderMpg123 = 1;
constexpr std::int8_t kDecoderFdkAac = 2;
constexpr std::int8_t kDecoderOpusFile = 4;

constexpr std::int8_t kEndpointWaveFile = 0;
constexpr std::int8_t kEndpointDevice = 1;
constexpr std::int8_t kEndpointWeb = 2;
constexpr std::int8_t kEndpointWaveMemory = 4;

struct Tovra_Data;
class Tovra_Player;

// Called on the player thread itself.
using DirectCallback = void (*)();
// An effect stage function: the stream's record and the address of the stage's Analyzer.
using EffectFunc = TDArFloat (*)(Tovra_Data& data, void** analyzer);
// A plugin's processing function.
using PluginSettings = long double[8];
using PluginFunc = TDArFloat (*)(TDArFloat& block, void* processorHandle, void* processorHandle2,
                                 Tovra_Data& data, const PluginSettings& settings);

// The per-stream record of every input and output.
struct Tovra_Data {
    bool Enabled = false;
    std::int8_t EndpointKind = -1;
    bool CanSeek = false;
    std::atomic<std::uint8_t> RunState{0}; // GUI (Start) and player thread
    TDArFloat Samples;
    std::vector<std::uint8_t> FirstBytes;
    std::int32_t GainEffectIndex = -1;
    std::atomic<double> GainLeft{0.0}; // GUI writes at any time, player reads
    std::atomic<double> GainRight{0.0};
    std::uint8_t PositionMode = 0;
    std::atomic<std::uint8_t> MeterMode{0}; // GUI writes at any time
    std::atomic<float> PeakLeft{0.0f};      // player writes, GUI reads
    std::atomic<float> PeakRight{0.0f};
    std::uint8_t MeterHistoryMode = 0;
    std::int64_t RequestFrames = 0;
    std::int64_t ReadCount = 0;
    double SourceRate = 44100.0;
    double SampleRate = 44100.0;
    std::int32_t SampleKind = -1;
    std::int32_t ChannelCount = -1;
    void* DecoderHandle = nullptr;
    void* OpusHandle = nullptr;
    std::string SourceName;
    std::int8_t DecoderKind = -1;
    std::uint8_t BytesPerSample = 0;
    float Bpm = 0.0f;
    std::int32_t TargetOutput = -1;
    std::int32_t Position = 0;
    std::atomic<std::int32_t> SeekTarget{0}; // GUI and player thread
};

// Sets every field of data to its default.
void ResetStreamData(Tovra_Data& data);

// The WAV writer's state of an output.
struct WaveFileState {
    std::int16_t WaveError = 0;
    std::uint32_t WaveRate = 44100;
    std::uint16_t WaveBits = 32;
    std::uint16_t WaveChannels = 2;
    std::int8_t FileKind = -1;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> WaveStream{nullptr, &std::fclose};
    std::vector<std::uint8_t> WaveMemory; // WAV-through-memory outputs only
};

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
    virtual ~Tovra_InStream(); // frees the effect stages only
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

    // fdk-aac carry-over from one block read to the next (the add fills it first, then the
    // player thread alone): bytes read from the pipe that the decoder has not taken yet,
    // and decoded 16-bit values that found no room in the last block.
    std::vector<std::uint8_t> AacPendingBytes;
    std::vector<std::int16_t> AacPendingSamples;
};

class Tovra_OutStream {
public:
    Tovra_OutStream();
    virtual ~Tovra_OutStream(); // frees the effect stages only
    Tovra_Data StreamData;
    std::vector<std::unique_ptr<Tovra_DSP>> Effects;
    PaStreamParameters DeviceParams{};
    WaveFileState WaveFile;
};

class Tovra_Plugin {
public:
    Tovra_Plugin();
    std::atomic<bool> Enabled{false}; // GUI (SetTempoPitch) and player thread
    std::string PluginName;
    void* ProcessorHandle = nullptr;
    void* ProcessorHandle2 = nullptr;
    PluginFunc ProcessFunc = nullptr;
    PluginSettings Settings;

    // A tempo/pitch change handed from the GUI thread; the player thread alone calls
    // into the SoundTouch instance and applies it before the next block. Both factors
    // travel in one word (tempo's bits low, pitch's high), so a block never gets the
    // tempo of one change with the pitch of another.
    std::atomic<bool> TempoPitchPending{false};
    std::atomic<std::uint64_t> PendingFactors{0};
};

class Tovra_Player {
public:
    Tovra_Player();
    virtual ~Tovra_Player(); // waits for the thread; frees outputs, inputs, plugins; frees the slot

    // Control (GUI thread).
    void Start(bool keepAfterEnd, std::int32_t repeatCount, bool startPaused);
    void Release();
    void Resume();
    void Stop();
    void Pause();
    void SetSeekTarget(std::int32_t input, std::int32_t frame);
    void SetInputMeterMode(std::int32_t input, std::uint8_t meterMode);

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
    std::atomic<bool> Usable{true}; // player thread: false when the loop has ended
    std::atomic<std::int32_t> PlayState{-1};
    std::atomic<std::int32_t> RepeatCount{0};
    std::atomic<bool> KeepAfterEnd{false};

    // The gate this player passes: its own or the loader's shared one.
    AutoResetEvent& Gate();

private:
    void EndWithoutLoop();
};

// The engine's player tables (GUI thread only). Players are owned through these raw
// references and destroyed only by the slot functions, never at process exit.
extern std::vector<Tovra_Player*> PlayerSlots;
extern std::vector<std::int32_t> PlayerSlotStates; // 1 in use, -1 free
extern TDArIARFloat LevelHistory;
// Guards LevelHistory: player threads append to it while FlatNewPlayer may grow it.
extern std::mutex LevelHistoryMutex;

// Player loops that have started and not yet returned (+1 first thing, -1 last thing), so
// that a shutdown can tell whether a player thread might still call into a library.
extern std::atomic<int> RunningPlayerLoops;

// Levels of a block into data's PeakLeft/PeakRight; divisor is the float divisor d.
void MeasureLevels(Tovra_Data& data, std::int64_t readCount, std::int32_t divisor);

// Effect stages and gain.
TDArFloat GainProcess(Tovra_Data& data, void** analyzer);
TDArFloat CopyAsSampleKind(const Tovra_Data& data);

// WAV output.
std::int64_t RoundHalfAway(double x);
void FinishWaveFile(const std::string& filePath, WaveFileState& waveFile);
std::uint16_t WriteWaveFromMemory(const std::string& filePath, WaveFileState& waveFile);

// Plugins.
TDArFloat TempoPitchProcess(TDArFloat& block, void* processorHandle, void* processorHandle2,
                            Tovra_Data& data, const PluginSettings& settings);
TDArFloat BpmProcess(TDArFloat& block, void* processorHandle, void* processorHandle2,
                     Tovra_Data& data, const PluginSettings& settings);
extern std::atomic<std::int32_t> BpmRoundCounter;
// Player thread: applies a pending tempo/pitch change to a "soundtouch" plugin's instance.
void ApplyPendingTempoPitch(Tovra_Plugin& plugin);

// mpg123's reader functions on a web input's pipe (handle: the PipeReadStream).
std::int64_t PipeReaderRead(void* handle, void* buffer, std::size_t count) noexcept;
std::int64_t PipeReaderSeek(void* handle, std::int64_t offset, int whence) noexcept;

// ---- Library loader and device table -------------------------------------------------

struct Tovra_DeviceInfos {
    std::int32_t Number = 0;
    std::string NameText;
    std::string TypeText;
    bool IsDefaultInput = false;
    bool IsDefaultOutput = false;
    std::int32_t MaxInputChannels = 0;
    std::int32_t MaxOutputChannels = 0;
    double DefaultSampleRate = 0.0;
    double HighInputLatency = 0.0;
    double LowInputLatency = 0.0;
    double HighOutputLatency = 0.0;
    double LowOutputLatency = 0.0;
    std::string HostApiText;
};

// "None", "Out", "In" or "In/Out".
std::string DeviceTypeText(std::int32_t maxInputChannels, std::int32_t maxOutputChannels);

class Tovra_Init {
public:
    Tovra_Init();
    std::int32_t LoadFromPaths();
    std::int32_t InitLibraries();
    void UnloadAll();

    std::unique_ptr<AutoResetEvent> SharedPauseGate;
    // Paths as last given; empty where absent or "system".
    std::string PortAudioPath, SecondPath, Mpg123Path, FourthPath, FifthPath, OpusFilePath,
        SeventhPath, FdkAacPath;
    bool PortAudioRequested = false, Mpg123Requested = false, OpusFileRequested = false,
         FdkAacRequested = false;
    std::string SoundTouchPath;
    std::int32_t OutputDevice = -1;
    const PaDeviceInfo* OutputDeviceInfo = nullptr;
    const PaHostApiInfo* OutputHostApiInfo = nullptr;
    std::int32_t InputDevice = -1;
    const PaDeviceInfo* InputDeviceInfo = nullptr;
    const PaHostApiInfo* InputHostApiInfo = nullptr;
};

extern Tovra_Init* LibraryLoader;
extern std::int8_t LibraryStatus[12];
extern std::string PortAudioVersionText;
extern std::string Mpg123DecoderName;

// Paths: null or empty = not requested; "system" = the default file name.
std::int32_t LoadAudioLibraries(const char* portAudioPath, const char* secondPath,
                                const char* mpg123Path, const char* fourthPath,
                                const char* fifthPath, const char* opusFilePath,
                                const char* seventhPath, const char* fdkAacPath);
std::int32_t LoadPluginLibrary(const char* pluginName, const char* libraryPath);
void UnloadAudioLibraries();
void FreeAudioLibraries();

extern std::vector<Tovra_DeviceInfos> DeviceTable;
extern std::int32_t DeviceCount;
extern std::int32_t DefaultInputDevice;
extern std::int32_t DefaultOutputDevice;
std::int32_t ResetDeviceLayer();
void ScanDevices();
