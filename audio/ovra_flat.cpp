// The procedural interface: the player check, forwarding to the engine, the slot table's
// take-over and shutdown, the device reset's wait for the loops, and the device-table
// copies. GUI thread only; who owns a player and when its loop ends is engine/player_lives.

#include "ovra_flat.h"

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <link.h>
#include <thread>

#include "bindings/fdkaac_binding.h"
#include "bindings/library_handle.h"
#include "bindings/mpg123_binding.h"
#include "bindings/opusfile_binding.h"
#include "bindings/portaudio_binding.h"
#include "bindings/soundtouch_binding.h"
#include "engine/player.h"
#include "engine/player_lives.h"
#include "engine/web_format.h"
#include "loader/device_table.h"
#include "loader/library_loader.h"

std::vector<Tovra_DeviceInfos> FlatDeviceTable;
int32_t FlatDeviceCount = 0;
int32_t FlatDefaultInputDevice = 0;
int32_t FlatDefaultOutputDevice = 0;

namespace {

using namespace std::chrono_literals;

// A take-over's first sleep and its bound for the old player's loop to end; the same bound
// serves a device reset waiting for stopped loops to let go of their device streams.
constexpr auto kNewPlayerFirstSleep = 20ms;
constexpr auto kLoopEndBound = 2s;
// The shutdown's bound for the slots' loops to end, and its sleep before the libraries go.
constexpr auto kShutdownLoopEndBound = 1s;
constexpr auto kShutdownSettle = 100ms;

// The text FlatGetIcyText hands out, valid until its next call.
std::string IcyTextCopy;

Tovra_Player* CheckedPlayer(int32_t player) {
    if (PlayerSlots.empty() || player < 0 ||
        static_cast<std::size_t>(player) >= PlayerSlots.size()) {
        return nullptr;
    }
    return PlayerSlots[static_cast<std::size_t>(player)].get();
}

Tovra_Player* UsablePlayer(int32_t player) {
    Tovra_Player* p = CheckedPlayer(player);
    return p != nullptr && p->Usable.load() ? p : nullptr;
}

template <typename Item> Item* Entry(std::vector<std::unique_ptr<Item>>& items, int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) {
        return nullptr;
    }
    return items[static_cast<std::size_t>(index)].get();
}

Tovra_InStream* Input(Tovra_Player* p, int32_t input) {
    return p != nullptr ? Entry(p->Inputs, input) : nullptr;
}

// The reader of a live player's web input, or null.
TThreadHttpGetter* WebReaderOf(int32_t player, int32_t input) {
    Tovra_InStream* in = Input(UsablePlayer(player), input);
    return in != nullptr ? in->WebReader.get() : nullptr;
}

template <typename Getter> std::string ReaderHeader(int32_t player, int32_t input, Getter get) {
    TThreadHttpGetter* reader = WebReaderOf(player, input);
    return reader != nullptr ? (reader->*get)() : std::string();
}

// True once no player loop holds a device stream, so that PortAudio may be ended and started
// again. A stream that plays (or is paused, or was never started but holds an open device)
// keeps the device layer as it is: the reset waits only for loops that were stopped and
// are ending, within a take-over's bound and its way of ending a blocked read.
bool DeviceLayerFree() {
    std::vector<Tovra_Player*> ending;
    for (Tovra_Player* p : LivePlayers()) {
        if (!p->LoopThread) {
            for (const auto& output : p->Outputs) {
                if (output->Device.IsOpen()) {
                    return false;
                }
            }
        } else if (LoopMayRun(*p)) {
            if (p->PlayState.load() != PlayStateCode::Stopped) {
                return false;
            }
            ending.push_back(p);
        }
    }
    return ending.empty() || EndStoppedLoops(ending, kLoopEndBound);
}

// Keeps every open outside library mapped until the process ends, for a loop that may
// still run inside one: the handles' own closes at process exit then unmap nothing. Each
// library is opened once more by its file name with RTLD_NODELETE, a handle never closed.
void PinOpenLibraries() {
    for (const LibraryHandle* library :
         {&PortAudioLib, &Mpg123Lib, &FdkAacLib, &OpusFileLib, &OpusLib, &SoundTouchLib}) {
        link_map* map = nullptr;
        if (!library->IsOpen() || dlinfo(library->Native(), RTLD_DI_LINKMAP, &map) != 0 ||
            map == nullptr || map->l_name == nullptr || *map->l_name == '\0') {
            continue;
        }
        static_cast<void>(dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE));
    }
}

} // namespace

bool FlatAnySlotInUse() {
    return std::any_of(PlayerSlots.begin(), PlayerSlots.end(),
                       [](const std::unique_ptr<Tovra_Player>& p) { return p != nullptr; });
}

bool FlatSlotInUse(int32_t player) {
    return CheckedPlayer(player) != nullptr;
}

int32_t FlatAddOutputGain(int32_t player, int32_t output, double gainLeft, double gainRight) {
    Tovra_Player* p = CheckedPlayer(player);
    if (p == nullptr) {
        return -1;
    }
    const int32_t index = p->AttachOutputGain(output, gainLeft, gainRight);
    if (index >= 0) {
        p->Outputs[static_cast<std::size_t>(output)]->StreamData.GainEffectIndex = index;
    }
    return index;
}

void FlatSetOutputGain(int32_t player, int32_t output, double gainLeft, double gainRight,
                       bool enable) {
    Tovra_OutStream* out = nullptr;
    if (Tovra_Player* p = CheckedPlayer(player)) {
        out = Entry(p->Outputs, output);
    }
    if (out == nullptr) {
        return;
    }
    Tovra_Data& data = out->StreamData;
    if (gainLeft != -1.0) {
        data.GainLeft.store(gainLeft, std::memory_order_relaxed);
    }
    if (gainRight != -1.0) {
        data.GainRight.store(gainRight, std::memory_order_relaxed);
    }
    if (Tovra_DSP* stage = Entry(out->Effects, data.GainEffectIndex)) {
        stage->Enabled.store(enable, std::memory_order_relaxed);
    }
}

int32_t FlatGetIcyText(int32_t player, int32_t input, const char** icyText) {
    Tovra_InStream* in = Input(UsablePlayer(player), input);
    if (in == nullptr || in->StreamData.DecoderKind != kDecoderMpg123) {
        return -1;
    }
    // The player thread takes the decoder's text after each read, and only when the
    // reader asked for ICY data; so neither the decoder nor the reader (which the player
    // thread frees at the end of play) is touched here.
    std::lock_guard<std::mutex> lock(in->IcyMutex);
    if (in->IcyResult == -1) {
        return -1; // no ICY data wanted, or no block decoded yet
    }
    if (icyText != nullptr) {
        if (in->IcyTextSet) {
            IcyTextCopy = in->IcyText;
            *icyText = IcyTextCopy.c_str();
        } else {
            *icyText = nullptr;
        }
    }
    return in->IcyResult;
}

int32_t FlatGetWebFormat(int32_t player, int32_t input) {
    TThreadHttpGetter* reader = WebReaderOf(player, input);
    return static_cast<int32_t>(reader != nullptr ? WebFormatOf(reader->DetectedFormat.load())
                                                  : WebFormat::Unknown);
}

std::string FlatGetAudioInfoHeader(int32_t player, int32_t input) {
    return ReaderHeader(player, input, &TThreadHttpGetter::AudioInfoHeader);
}

std::string FlatGetDescriptionHeader(int32_t player, int32_t input) {
    return ReaderHeader(player, input, &TThreadHttpGetter::DescriptionHeader);
}

std::string FlatGetGenreHeader(int32_t player, int32_t input) {
    return ReaderHeader(player, input, &TThreadHttpGetter::GenreHeader);
}

std::string FlatGetNameHeader(int32_t player, int32_t input) {
    return ReaderHeader(player, input, &TThreadHttpGetter::NameHeader);
}

std::string FlatGetUrlHeader(int32_t player, int32_t input) {
    return ReaderHeader(player, input, &TThreadHttpGetter::UrlHeader);
}

int32_t FlatAddWaveFileOutput(int32_t player, const char* filePath, double sampleRate,
                              int32_t channels, int32_t sampleKind, int32_t blockFrames,
                              int32_t fileKind) {
    Tovra_Player* p = CheckedPlayer(player);
    return p != nullptr ? p->AddWaveFileOutput(filePath, sampleRate, channels, sampleKind,
                                               blockFrames, fileKind)
                        : -1;
}

int32_t FlatAddDeviceOutput(int32_t player, int32_t device, double latency, double sampleRate,
                            int32_t channels, int32_t sampleKind, int32_t blockFrames,
                            int32_t chunkFrames) {
    Tovra_Player* p = CheckedPlayer(player);
    return p != nullptr ? p->AddDeviceOutput(device, latency, sampleRate, channels, sampleKind,
                                             blockFrames, chunkFrames)
                        : -1;
}

int32_t FlatAddWebInput(int32_t player, const char* url, int32_t targetOutput, int32_t sampleKind,
                        int32_t blockFrames, int32_t forcedFormat, bool icyWanted) {
    Tovra_Player* p = CheckedPlayer(player);
    return p != nullptr ? p->AddWebInput(url != nullptr ? url : "", targetOutput, sampleKind,
                                         blockFrames, forcedFormat, icyWanted)
                        : -1;
}

int32_t FlatAttachPlugin(int32_t player, const char* pluginName, double sampleRate,
                         int32_t channels) {
    Tovra_Player* p = CheckedPlayer(player);
    return p != nullptr ? p->AttachPlugin(pluginName, sampleRate, channels) : -1;
}

void FlatSetTempoPitch(int32_t player, int32_t plugin, float tempo, float pitch, bool enable) {
    if (Tovra_Player* p = CheckedPlayer(player)) {
        p->SetTempoPitch(plugin, tempo, pitch, enable);
    }
}

void FlatSetInputMeterMode(int32_t player, int32_t input, int32_t meterMode) {
    Tovra_Player* p = CheckedPlayer(player);
    if (Input(p, input) != nullptr) {
        p->SetInputMeterMode(input,
                             static_cast<MeterModeCode>(static_cast<std::uint8_t>(meterMode)));
    }
}

double FlatGetPeakLeft(int32_t player, int32_t input) {
    Tovra_InStream* in = Input(UsablePlayer(player), input);
    return in != nullptr ? in->StreamData.PeakLeft.load(std::memory_order_relaxed) : 0.0;
}

double FlatGetPeakRight(int32_t player, int32_t input) {
    Tovra_InStream* in = Input(UsablePlayer(player), input);
    return in != nullptr ? in->StreamData.PeakRight.load(std::memory_order_relaxed) : 0.0;
}

double FlatGetInputRate(int32_t player, int32_t input) {
    Tovra_InStream* in = Input(CheckedPlayer(player), input);
    return in != nullptr ? in->StreamData.SourceRate : 0.0;
}

int32_t FlatGetInputChannels(int32_t player, int32_t input) {
    Tovra_InStream* in = Input(CheckedPlayer(player), input);
    return in != nullptr ? in->StreamData.ChannelCount : 0;
}

void FlatStartWithOptions(int32_t player, bool keepAfterEnd, int32_t repeatCount,
                          bool startPaused) {
    if (Tovra_Player* p = CheckedPlayer(player)) {
        p->Start(keepAfterEnd, repeatCount, startPaused);
    }
}

void FlatStart(int32_t player, int32_t repeatCount) {
    FlatStartWithOptions(player, false, repeatCount, false);
}

void FlatStartPaused(int32_t player, int32_t repeatCount) {
    FlatStartWithOptions(player, false, repeatCount, true);
}

void FlatResume(int32_t player) {
    if (Tovra_Player* p = CheckedPlayer(player)) {
        p->Resume();
    }
}

void FlatStop(int32_t player) {
    if (Tovra_Player* p = CheckedPlayer(player)) {
        p->Stop();
    }
}

void FlatPause(int32_t player) {
    if (Tovra_Player* p = CheckedPlayer(player)) {
        p->Pause();
    }
}

void FlatSetOnBlock(int32_t player, int32_t input, LoopProcedure handler) {
    if (Tovra_InStream* in = Input(CheckedPlayer(player), input)) {
        in->OnBlock = std::move(handler);
    }
}

bool FlatCanLoadLibrary(const char* libraryPath) {
    // An empty name names no file (the platform would hand back the program itself).
    if (libraryPath == nullptr || *libraryPath == '\0') {
        return false;
    }
    return LibraryHandle::Open(libraryPath).IsOpen();
}

int32_t FlatLoadLibraries(const char* portAudioPath, const char* secondPath, const char* mpg123Path,
                          const char* fourthPath, const char* fifthPath, const char* opusFilePath,
                          const char* seventhPath, const char* fdkAacPath) {
    return LoadAudioLibraries(portAudioPath, secondPath, mpg123Path, fourthPath, fifthPath,
                              opusFilePath, seventhPath, fdkAacPath);
}

int32_t FlatLoadPluginLibrary(const char* pluginName, const char* libraryPath) {
    return LoadPluginLibrary(pluginName, libraryPath);
}

// A scan and a reset end PortAudio for a moment; while a loop holds a device stream they
// leave the device layer, the table and its copies as they are.
void FlatScanDevices() {
    if (!DeviceLayerFree()) {
        return;
    }
    ScanDevices();
    FlatDeviceTable = DeviceTable;
    FlatDeviceCount = DeviceCount;
    FlatDefaultInputDevice = DefaultInputDevice;
    FlatDefaultOutputDevice = DefaultOutputDevice;
}

void FlatResetDevices() {
    if (!DeviceLayerFree()) {
        return;
    }
    ResetDeviceLayer();
    FlatDeviceCount = DeviceCount;
    FlatDefaultInputDevice = DefaultInputDevice;
    FlatDefaultOutputDevice = DefaultOutputDevice;
}

bool FlatNewPlayer(int32_t player) {
    FlatStop(player);
    if (player < 0) {
        return false;
    }
    DestroyEndedPlayers();
    const auto slot = static_cast<std::size_t>(player);
    if (PlayerSlots.size() < slot + 1) {
        PlayerSlots.resize(slot + 1);
        // Player threads append levels to their slot's lists under this lock.
        std::lock_guard<std::mutex> lock(LevelHistoryMutex);
        LevelHistory.resize(slot + 1);
    }

    if (Tovra_Player* old = PlayerSlots[slot].get()) {
        old->Release();
        std::this_thread::sleep_for(kNewPlayerFirstSleep);
        // A loop still running after the bound is left to finish on its own thread.
        EndStoppedLoops({old}, kLoopEndBound);
        FreeSlot(slot);
    }

    PlayerSlots[slot] = std::make_unique<Tovra_Player>();
    PlayerSlots[slot]->SlotIndex = player;
    return true;
}

void FlatShutdown() {
    for (std::size_t slot = 0; slot < PlayerSlots.size(); ++slot) {
        if (Tovra_Player* p = PlayerSlots[slot].get()) {
            p->KeepAfterEnd.store(false);
            FlatStartPaused(static_cast<int32_t>(slot), 0);
            FlatStop(static_cast<int32_t>(slot));
        }
    }
    std::vector<Tovra_Player*> inSlots;
    for (const auto& p : PlayerSlots) {
        if (p) {
            inSlots.push_back(p.get());
        }
    }
    WaitForLoopsToEnd(inSlots, PlayerLifeClock::now() + kShutdownLoopEndBound);
    DestroyEndedPlayers();
    std::this_thread::sleep_for(kShutdownSettle);
    DestroyEndedPlayers();

    if (!LivePlayers().empty() || RunningPlayerLoops.load() != 0) {
        // Loops blocked in a read of a server that keeps its connection: with their readers
        // stopped they end promptly.
        EndStoppedLoops(LivePlayers(), 0s);
        DestroyEndedPlayers();
        if (!LivePlayers().empty() || RunningPlayerLoops.load() != 0) {
            // A loop that still runs may still call into the libraries: keep them loaded
            // for the rest of the process rather than unload them under it.
            PinOpenLibraries();
            return;
        }
    }
    FreeAudioLibraries();
}
