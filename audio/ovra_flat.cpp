// The procedural interface: the player check, forwarding to the engine, the slot table's
// take-over and shutdown, and the device-table copies. GUI thread only.

#include "ovra_flat.h"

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
#include "engine/web_format.h"
#include "loader/device_table.h"
#include "loader/library_loader.h"

std::vector<Tovra_DeviceInfos> FlatDeviceTable;
int32_t FlatDeviceCount = 0;
int32_t FlatDefaultInputDevice = 0;
int32_t FlatDefaultOutputDevice = 0;

namespace {

constexpr int kNewPlayerFirstSleepMs = 20;
constexpr int kNewPlayerWaitSleeps = 200;
constexpr int kShutdownWaitSleeps = 100;
constexpr int kShutdownSettleMs = 100;
constexpr int kStoppedReadersWaitSleeps = 100;
constexpr int kWaitSleepMs = 10;

// Players whose slot was taken over while their loop still ran. Their SlotIndex is -1, so
// destroying one later leaves the slot tables alone; they are destroyed once their loop
// has ended (by the next FlatNewPlayer or FlatShutdown).
std::vector<Tovra_Player*> DetachedPlayers;

// The text FlatGetIcyText hands out, valid until its next call.
std::string IcyTextCopy;

void SleepMs(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

Tovra_Player* CheckedPlayer(int32_t player) {
    if (PlayerSlots.empty() || player < 0 ||
        static_cast<std::size_t>(player) >= PlayerSlots.size() ||
        PlayerSlotStates[static_cast<std::size_t>(player)] != 1) {
        return nullptr;
    }
    return PlayerSlots[static_cast<std::size_t>(player)];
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

// Destroys every detached player whose loop has ended.
void DestroyEndedDetachedPlayers() {
    for (auto it = DetachedPlayers.begin(); it != DetachedPlayers.end();) {
        if (!(*it)->Usable.load()) {
            delete *it;
            it = DetachedPlayers.erase(it);
        } else {
            ++it;
        }
    }
}

// Destroys every slot's player whose loop has ended; each destructor frees its slot.
void DestroyEndedSlotPlayers() {
    for (std::size_t slot = 0; slot < PlayerSlots.size(); ++slot) {
        Tovra_Player* p = PlayerSlots[slot];
        if (p != nullptr && !p->Usable.load()) {
            delete p;
        }
    }
}

// A loop blocked in a read of its pipe ends once the reader is gone: stopping the reader
// closes the pipe's write end, the read sees end of file and the input ends. Called only
// for a stopped player whose loop outlived a take-over's or the shutdown's wait (a server
// that keeps its connection alive without sending audio). Safe also while such a loop runs
// its end of play: a reader stays with its input until this thread frees the player, and
// StopReading may run on two threads at once.
void StopReaders(Tovra_Player* p) {
    if (p == nullptr || !p->Usable.load()) {
        return;
    }
    for (auto& input : p->Inputs) {
        if (input && input->WebReader) {
            input->WebReader->StopReading();
        }
    }
}

void StopReadersOfLivePlayers() {
    for (Tovra_Player* p : PlayerSlots) {
        StopReaders(p);
    }
    for (Tovra_Player* p : DetachedPlayers) {
        StopReaders(p);
    }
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
    for (int32_t state : PlayerSlotStates) {
        if (state != -1) {
            return true;
        }
    }
    return false;
}

bool FlatSlotInUse(int32_t player) {
    if (player < 0 || static_cast<std::size_t>(player) >= PlayerSlotStates.size()) {
        return false;
    }
    return PlayerSlotStates[static_cast<std::size_t>(player)] != -1;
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

void FlatScanDevices() {
    ScanDevices();
    FlatDeviceTable = DeviceTable;
    FlatDeviceCount = DeviceCount;
    FlatDefaultInputDevice = DefaultInputDevice;
    FlatDefaultOutputDevice = DefaultOutputDevice;
}

void FlatResetDevices() {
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
    DestroyEndedDetachedPlayers();
    const auto slot = static_cast<std::size_t>(player);
    if (PlayerSlots.size() < slot + 1) {
        PlayerSlots.resize(slot + 1, nullptr);
        PlayerSlotStates.resize(slot + 1, 0);
        // Player threads append levels to their slot's lists under this lock.
        std::lock_guard<std::mutex> lock(LevelHistoryMutex);
        LevelHistory.resize(slot + 1);
    }

    if (Tovra_Player* old = PlayerSlots[slot]) {
        old->Release();
        SleepMs(kNewPlayerFirstSleepMs);
        for (int sleeps = 0;;) {
            if (PlayerSlots[slot] == old && !old->Usable.load()) {
                delete old; // its destructor frees the slot
            }
            if (!FlatSlotInUse(player) || sleeps >= kNewPlayerWaitSleeps) {
                break;
            }
            SleepMs(kWaitSleepMs);
            ++sleeps;
        }
        if (PlayerSlots[slot] == old) {
            // Still running, most likely blocked in a read of a server that keeps sending a
            // byte now and then: with its readers stopped its loop finishes promptly.
            StopReaders(old);
            for (int sleeps = 0; old->Usable.load() && sleeps < kStoppedReadersWaitSleeps;
                 ++sleeps) {
                SleepMs(kWaitSleepMs);
            }
            if (!old->Usable.load()) {
                delete old; // its destructor frees the slot
            }
        }
        if (PlayerSlots[slot] == old) {
            // Still running: it finishes on its own thread, held by no slot. Its thread
            // reads SlotIndex under the level-history lock when it appends levels.
            {
                std::lock_guard<std::mutex> lock(LevelHistoryMutex);
                old->SlotIndex = -1;
            }
            DetachedPlayers.push_back(old);
            PlayerSlots[slot] = nullptr;
        }
    }

    auto* fresh = new Tovra_Player();
    fresh->SlotIndex = player;
    PlayerSlots[slot] = fresh;
    PlayerSlotStates[slot] = 1;
    for (std::size_t i = 0; i < PlayerSlots.size(); ++i) {
        if (PlayerSlotStates[i] != 1) {
            PlayerSlotStates[i] = -1;
            PlayerSlots[i] = nullptr;
        }
    }
    return true;
}

void FlatShutdown() {
    for (std::size_t slot = 0; slot < PlayerSlots.size(); ++slot) {
        if (Tovra_Player* p = PlayerSlots[slot]) {
            p->KeepAfterEnd.store(false);
            FlatStartPaused(static_cast<int32_t>(slot), 0);
            FlatStop(static_cast<int32_t>(slot));
        }
    }
    for (int sleeps = 0;;) {
        DestroyEndedSlotPlayers();
        if (!FlatAnySlotInUse() || sleeps >= kShutdownWaitSleeps) {
            break;
        }
        SleepMs(kWaitSleepMs);
        ++sleeps;
    }
    SleepMs(kShutdownSettleMs);
    DestroyEndedDetachedPlayers();

    if (RunningPlayerLoops.load() != 0) {
        StopReadersOfLivePlayers();
        for (int sleeps = 0; RunningPlayerLoops.load() != 0 && sleeps < kStoppedReadersWaitSleeps;
             ++sleeps) {
            SleepMs(kWaitSleepMs);
        }
        DestroyEndedSlotPlayers();
        DestroyEndedDetachedPlayers();
        if (RunningPlayerLoops.load() != 0) {
            // A loop that still runs may still call into the libraries: keep them loaded
            // for the rest of the process rather than unload them under it.
            PinOpenLibraries();
            return;
        }
    }
    FreeAudioLibraries();
}
