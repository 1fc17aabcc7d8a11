// The tempo/pitch plugin ("soundtouch") and the beat detector ("getbpm"), both on
// SoundTouch's C interface.
//
// Threads: AttachPlugin runs on the GUI thread before Start and may call the new instance
// itself. From Start on only the player thread calls into an instance: SetTempoPitch (GUI
// thread, at any time) hands the new factors over, and the player thread applies them with
// ApplyPendingTempoPitch before the plugins of each output step.

#include <algorithm>
#include <bit>
#include <cctype>
#include <string>

#include "bindings/soundtouch_binding.h"
#include "engine/player.h"
#include "engine/plugins.h"

std::atomic<std::int32_t> BpmRoundCounter{0};

namespace {

constexpr const char* kTempoPitchName = "soundtouch";
constexpr const char* kBpmName = "getbpm";

std::string LowerCase(const char* text) {
    std::string lower = text != nullptr ? text : "";
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// SoundTouch counts rates as unsigned ints: the low 32 bits of the rounded rate.
std::uint32_t PluginSampleRate(double sampleRate) {
    return sampleRate == -1.0 ? 44100u : static_cast<std::uint32_t>(RoundHalfAway(sampleRate));
}

// The frames of the input's block, never more than the block to process holds.
std::int64_t FramesHeld(const TDArFloat& block, const Tovra_Data& data) {
    if (data.ChannelCount < 1) {
        return 0;
    }
    const auto held = static_cast<std::int64_t>(block.size()) / data.ChannelCount;
    return std::min(BlockFrames(data), held);
}

void SetFactors(void* instance, float tempo, float pitch) {
    if (SoundTouchApi.soundtouch_setRate != nullptr) {
        SoundTouchApi.soundtouch_setRate(instance, pitch);
    }
    if (SoundTouchApi.soundtouch_setTempo != nullptr) {
        SoundTouchApi.soundtouch_setTempo(instance, tempo);
    }
}

} // namespace

// Returns the new plugin's index; -1 for an unknown name, or when SoundTouch is not loaded
// or gives no instance (nothing is added then).
std::int32_t Tovra_Player::AttachPlugin(const char* pluginName, double sampleRate,
                                        std::int32_t channels) {
    const std::string name = LowerCase(pluginName);
    const std::uint32_t rate = PluginSampleRate(sampleRate);
    const std::int32_t channelCount = channels == -1 ? 2 : channels;

    auto plugin = std::make_unique<Tovra_Plugin>();
    plugin->PluginName = name;
    std::fill(std::begin(plugin->Settings), std::end(plugin->Settings), -1.0L);
    if (name == kTempoPitchName) {
        if (!plugin->Processor.Create(SoundTouchInstance::Kind::TempoPitch, channelCount,
                                      static_cast<int>(rate))) {
            return -1;
        }
        void* instance = plugin->Processor.Native();
        plugin->Enabled.store(false, std::memory_order_relaxed);
        plugin->ProcessorHandle = instance;
        if (SoundTouchApi.soundtouch_setSampleRate != nullptr) {
            SoundTouchApi.soundtouch_setSampleRate(instance, rate);
        }
        if (SoundTouchApi.soundtouch_setChannels != nullptr) {
            SoundTouchApi.soundtouch_setChannels(instance, static_cast<unsigned int>(channelCount));
        }
        SetFactors(instance, 1.0f, 1.0f);
        if (SoundTouchApi.soundtouch_clear != nullptr) {
            SoundTouchApi.soundtouch_clear(instance);
        }
        plugin->ProcessFunc = &TempoPitchProcess;
    } else if (name == kBpmName) {
        if (!plugin->Processor.Create(SoundTouchInstance::Kind::BeatDetector, channelCount,
                                      static_cast<int>(rate))) {
            return -1;
        }
        plugin->ProcessorHandle = plugin->Processor.Native();
        plugin->ProcessFunc = &BpmProcess;
    } else {
        return -1;
    }
    plugin->Enabled.store(true, std::memory_order_relaxed);
    Plugins.push_back(std::move(plugin));
    return static_cast<std::int32_t>(Plugins.size() - 1);
}

namespace {
std::uint64_t PackFactors(float tempo, float pitch) {
    return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(tempo)) |
           static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(pitch)) << 32;
}
} // namespace

// GUI thread. Only "soundtouch" plugins take tempo and pitch; other plugins and indexes
// outside Plugins are left alone.
void Tovra_Player::SetTempoPitch(std::int32_t plugin, float tempo, float pitch, bool enable) {
    if (plugin < 0 || static_cast<std::size_t>(plugin) >= Plugins.size()) {
        return;
    }
    Tovra_Plugin& target = *Plugins[static_cast<std::size_t>(plugin)];
    if (target.PluginName != kTempoPitchName) {
        return;
    }
    if (!LoopThread && target.ProcessorHandle != nullptr) {
        // No player thread yet: nobody else uses the instance.
        SetFactors(target.ProcessorHandle, tempo, pitch);
    } else {
        target.PendingFactors.store(PackFactors(tempo, pitch), std::memory_order_relaxed);
        target.TempoPitchPending.store(true, std::memory_order_release);
    }
    target.Enabled.store(enable, std::memory_order_relaxed);
    target.Settings[0] = tempo;
    target.Settings[1] = pitch;
}

void ApplyPendingTempoPitch(Tovra_Plugin& plugin) {
    if (!plugin.TempoPitchPending.exchange(false, std::memory_order_acquire)) {
        return;
    }
    if (plugin.PluginName != kTempoPitchName || plugin.ProcessorHandle == nullptr) {
        return;
    }
    const std::uint64_t factors = plugin.PendingFactors.load(std::memory_order_relaxed);
    SetFactors(plugin.ProcessorHandle, std::bit_cast<float>(static_cast<std::uint32_t>(factors)),
               std::bit_cast<float>(static_cast<std::uint32_t>(factors >> 32)));
}

// Player thread. SoundTouch keeps samples between calls, so the result may hold fewer
// frames than the block, more, or none; data.ReadCount becomes the frames returned.
TDArFloat TempoPitchProcess(TDArFloat& block, void* processorHandle, void* processorHandle2,
                            Tovra_Data& data, const PluginSettings& settings) {
    (void)processorHandle2;
    (void)settings;
    if (data.DecoderKind == kDecoderOpusFile) {
        return block;
    }
    if (data.ReadCount <= 0 || data.ChannelCount < 1 || processorHandle == nullptr ||
        SoundTouchApi.soundtouch_putSamples == nullptr ||
        SoundTouchApi.soundtouch_receiveSamples == nullptr) {
        data.ReadCount = 0;
        return {};
    }
    const auto channels = static_cast<std::size_t>(data.ChannelCount);
    SoundTouchApi.soundtouch_putSamples(processorHandle, block.data(),
                                        static_cast<unsigned int>(FramesHeld(block, data)));

    TDArFloat out;
    TDArFloat scratch(block.size());
    const auto room = static_cast<std::int64_t>(scratch.size() / channels);
    const auto maxFrames = static_cast<unsigned int>(std::min(data.ReadCount, room));
    while (maxFrames > 0) {
        const unsigned int received =
            SoundTouchApi.soundtouch_receiveSamples(processorHandle, scratch.data(), maxFrames);
        if (received == 0) {
            break;
        }
        out.insert(out.end(), scratch.begin(),
                   scratch.begin() + static_cast<std::ptrdiff_t>(received * channels));
    }
    data.ReadCount = static_cast<std::int64_t>(out.size() / channels);
    return out;
}

// Player thread. Feeds the detector for settings[0] blocks, then stores its result in
// data.Bpm; settings[1] == 1.0 starts the next collection at once. The audio passes.
TDArFloat BpmProcess(TDArFloat& block, void* processorHandle, void* processorHandle2,
                     Tovra_Data& data, const PluginSettings& settings) {
    (void)processorHandle2;
    if (data.DecoderKind == kDecoderOpusFile) {
        return block;
    }
    const long double rounds = settings[0];
    const long double restart = settings[1];
    const std::int32_t counter = BpmRoundCounter.load(std::memory_order_relaxed);
    if (rounds > counter && counter >= 0) {
        if (processorHandle != nullptr && SoundTouchApi.bpm_putSamples != nullptr) {
            SoundTouchApi.bpm_putSamples(processorHandle, block.data(),
                                         static_cast<unsigned int>(FramesHeld(block, data)));
        }
    } else if (counter >= 0) {
        if (processorHandle != nullptr && SoundTouchApi.bpm_getBpm != nullptr) {
            data.Bpm = SoundTouchApi.bpm_getBpm(processorHandle);
        }
        BpmRoundCounter.store(restart == 1.0L ? 0 : -1, std::memory_order_relaxed);
    }
    const std::int32_t now = BpmRoundCounter.load(std::memory_order_relaxed);
    if (now >= 0) {
        BpmRoundCounter.store(now + 1, std::memory_order_relaxed);
    }
    const std::int64_t values = BlockFrames(data) * std::max<std::int64_t>(data.ChannelCount, 0);
    const auto kept = std::min<std::int64_t>(values, static_cast<std::int64_t>(block.size()));
    return TDArFloat(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(kept));
}
