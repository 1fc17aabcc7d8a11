// The output half of a round: the mix of the inputs into each output, the output's stages,
// the plugins with their float conversions, and the blocking device write or the WAV write.
// Player thread only.
//
// Where the output needs an input's values (frame counts, channel count, the record handed
// to the plugins) it takes those of the last input: every player of this system has one.

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/effects.h"
#include "engine/player_loop.h"
#include "engine/plugins.h"

namespace {

std::size_t BytesPerValue(std::int32_t sampleKind) {
    return sampleKind == kSampleInt16 ? sizeof(std::int16_t) : sizeof(float);
}

template <typename Integer> Integer SaturatingAdd(Integer a, Integer b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + static_cast<std::int64_t>(b);
    return static_cast<Integer>(std::clamp<std::int64_t>(sum, std::numeric_limits<Integer>::min(),
                                                         std::numeric_limits<Integer>::max()));
}

// Adds the input's block onto the output's in the output's kind. Integer blocks are added
// as integers: added through their bit patterns as floats, a 16-bit pair that happens to
// form a signalling NaN or a negative zero would come out changed.
void AddBlock(const TDArFloat& from, TDArFloat& to, std::int32_t sampleKind) {
    const std::size_t elements = std::min(from.size(), to.size());
    switch (sampleKind) {
    case kSampleInt16: {
        const AliasedInt16* source = Int16View(from);
        AliasedInt16* target = Int16View(to);
        for (std::size_t v = 0; v < elements * 2; ++v) {
            target[v] = SaturatingAdd<std::int16_t>(target[v], source[v]);
        }
        break;
    }
    case kSampleInt32: {
        const AliasedInt32* source = Int32View(from);
        AliasedInt32* target = Int32View(to);
        for (std::size_t k = 0; k < elements; ++k) {
            target[k] = SaturatingAdd<std::int32_t>(target[k], source[k]);
        }
        break;
    }
    default:
        for (std::size_t k = 0; k < elements; ++k) {
            to[k] += from[k];
        }
        break;
    }
}

bool FeedsOutput(const Tovra_Data& in, std::size_t outputIndex) {
    if (in.RunState.load(std::memory_order_acquire) == RunStateCode::Ended || !in.Enabled) {
        return false;
    }
    return in.TargetOutput == -1 || in.TargetOutput == static_cast<std::int32_t>(outputIndex);
}

void TakeReadCount(const Tovra_Data& in, Tovra_Data& out) {
    out.ReadCount = in.DecoderKind == kDecoderMpg123 && in.ChannelCount > 0
                        ? in.ReadCount / in.ChannelCount
                        : in.ReadCount;
}

void MixInputs(Tovra_Player& player, std::size_t outputIndex, Tovra_Data& out) {
    std::fill(out.Samples.begin(), out.Samples.end(), 0.0f);
    for (const auto& input : player.Inputs) {
        const Tovra_Data& in = input->StreamData;
        if (FeedsOutput(in, outputIndex)) {
            AddBlock(in.Samples, out.Samples, out.SampleKind);
            TakeReadCount(in, out);
        }
    }
}

// The usual player: one input, the output's only stage its gain stage at 1.0 on both sides,
// no levels measured between the mix and the stage. Then the mix and the stage are one pass
// over the samples with the very values the two would give, and the stage's block procedure
// is posted as after a run of it. False, with nothing done, when the output is not so.
bool MixAtUnityGainInOnePass(Tovra_Player& player, Tovra_OutStream& output, std::size_t outputIndex,
                             MeterModeCode meterMode) {
    Tovra_Data& out = output.StreamData;
    if (meterMode == MeterModeCode::BeforeEffects || output.Effects.size() != 1) {
        return false;
    }
    const Tovra_DSP& stage = *output.Effects.front();
    if (stage.MainFunc != &GainProcess || !stage.Enabled.load(std::memory_order_acquire) ||
        out.GainLeft.load(std::memory_order_relaxed) != 1.0 ||
        out.GainRight.load(std::memory_order_relaxed) != 1.0) {
        return false;
    }
    const Tovra_Data* sole = nullptr;
    for (const auto& input : player.Inputs) {
        if (FeedsOutput(input->StreamData, outputIndex)) {
            if (sole != nullptr) {
                return false;
            }
            sole = &input->StreamData;
        }
    }
    if (sole == nullptr || !GainUnityInto(sole->Samples, out.Samples, out.SampleKind)) {
        return false;
    }
    TakeReadCount(*sole, out);
    PostLoopProcedure(stage.OnBlock);
    return true;
}

// A block of the given kind as floats: 32-bit integers / 2147483647, 16-bit values / 32768
// (as many as the block has elements); floats and unknown kinds unchanged.
TDArFloat ToFloats(const TDArFloat& block, std::int32_t sampleKind) {
    TDArFloat floats(block.size());
    switch (sampleKind) {
    case kSampleInt32: {
        const AliasedInt32* integers = Int32View(block);
        for (std::size_t k = 0; k < block.size(); ++k) {
            floats[k] = static_cast<float>(static_cast<double>(integers[k]) / 2147483647.0);
        }
        break;
    }
    case kSampleInt16: {
        const AliasedInt16* values = Int16View(block);
        for (std::size_t k = 0; k < block.size(); ++k) {
            floats[k] = static_cast<float>(static_cast<double>(values[k]) * (1.0 / 32768.0));
        }
        break;
    }
    default:
        floats = block;
        break;
    }
    return floats;
}

// Plugin results back in the output's kind, one value per float.
TDArFloat FromFloats(const TDArFloat& floats, std::int32_t sampleKind) {
    switch (sampleKind) {
    case kSampleInt32: {
        TDArFloat block(floats.size());
        AliasedInt32* integers = Int32View(block);
        for (std::size_t k = 0; k < floats.size(); ++k) {
            integers[k] = FloatToInt32(floats[k]);
        }
        return block;
    }
    case kSampleInt16: {
        TDArFloat block((floats.size() + 1) / 2, 0.0f);
        AliasedInt16* values = Int16View(block);
        for (std::size_t k = 0; k < floats.size(); ++k) {
            values[k] = FloatToInt16(floats[k]);
        }
        return block;
    }
    default:
        return floats;
    }
}

// Throws "Stream start error" when a stream does not start again.
void StartStoppedDeviceStreams(LoopRun& run) {
    if (!run.deviceStreamsStopped) {
        return;
    }
    run.deviceStreamsStopped = false;
    for (const auto& output : run.player.Outputs) {
        if (output->Device.IsOpen() && output->Device.Start() != paNoError) {
            throw std::runtime_error("Stream start error");
        }
    }
}

// The blocking device write that paces the loop; never more frames than the block holds.
void WriteDevice(LoopRun& run, Tovra_OutStream& output, const TDArFloat& block,
                 std::int64_t frames) {
    const Tovra_Data& out = output.StreamData;
    if (!output.Device.IsOpen() || frames <= 0) {
        return;
    }
    const std::size_t frameBytes =
        static_cast<std::size_t>(std::max(out.ChannelCount, 1)) * BytesPerValue(out.SampleKind);
    const auto held = static_cast<std::int64_t>(block.size() * sizeof(float) / frameBytes);
    frames = std::min(frames, held);
    if (frames <= 0) {
        return;
    }
    StartStoppedDeviceStreams(run);
    output.Device.Write(block.data(), static_cast<unsigned long>(frames));
}

// Appends `frames` frames of the block to the WAV file (or, for a WAV-through-memory
// output, to its memory): duplicated to stereo for a mono input in a stereo file, the right
// channel of a stereo input in a mono file, else as they are. Throws "Stream write error".
void WriteWave(Tovra_OutStream& output, const TDArFloat& block, std::int64_t frames,
               std::int32_t inputChannels) {
    Tovra_Data& out = output.StreamData;
    const bool toMemory = out.EndpointKind == kEndpointWaveMemory;
    if ((!toMemory && !output.WaveFile.WaveStream) || frames <= 0) {
        return;
    }
    const std::size_t b = BytesPerValue(out.SampleKind);
    const auto* values = reinterpret_cast<const std::uint8_t*>(block.data());
    const std::size_t available = block.size() * sizeof(float) / b;
    const auto frameCount = static_cast<std::size_t>(frames);
    const std::uint16_t fileChannels = output.WaveFile.WaveChannels;

    std::vector<std::uint8_t> bytes;
    if (fileChannels == 2 && inputChannels == 1) {
        const std::size_t count = std::min(frameCount, available);
        bytes.resize(count * 2 * b);
        for (std::size_t f = 0; f < count; ++f) {
            std::memcpy(&bytes[(2 * f) * b], values + f * b, b);
            std::memcpy(&bytes[(2 * f + 1) * b], values + f * b, b);
        }
    } else if (fileChannels == 1 && inputChannels == 2) {
        const std::size_t count = std::min(frameCount, available / 2);
        bytes.resize(count * b);
        for (std::size_t f = 0; f < count; ++f) {
            std::memcpy(&bytes[f * b], values + (2 * f + 1) * b, b);
        }
    } else {
        const std::size_t count =
            std::min(frameCount * static_cast<std::size_t>(std::max(inputChannels, 0)), available);
        bytes.assign(values, values + count * b);
    }
    if (toMemory) {
        output.WaveFile.WaveMemory.insert(output.WaveFile.WaveMemory.end(), bytes.begin(),
                                          bytes.end());
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), output.WaveFile.WaveStream.get()) !=
        bytes.size()) {
        throw std::runtime_error("Stream write error");
    }
}

void WriteBlock(LoopRun& run, Tovra_OutStream& output, const TDArFloat& block, std::int64_t frames,
                std::int32_t inputChannels) {
    switch (output.StreamData.EndpointKind) {
    case kEndpointDevice:
        WriteDevice(run, output, block, frames);
        break;
    case kEndpointWaveFile:
    case kEndpointWaveMemory:
        WriteWave(output, block, frames, inputChannels);
        break;
    default:
        break;
    }
}

void WriteThroughPlugins(LoopRun& run, Tovra_OutStream& output) {
    Tovra_Player& player = run.player;
    Tovra_Data& out = output.StreamData;
    Tovra_Data& last = player.Inputs.back()->StreamData;

    out.Samples = ToFloats(out.Samples, out.SampleKind);
    const std::int64_t length =
        std::max<std::int64_t>(last.ChannelCount, 0) * std::max<std::int64_t>(last.ReadCount, 0);
    TDArFloat work(static_cast<std::size_t>(length), 0.0f);
    if (work.size() > 2) {
        // The values of the last input's block; the plugins read no further.
        const auto values = static_cast<std::size_t>(BlockFrames(last) *
                                                     std::max<std::int64_t>(last.ChannelCount, 0));
        const std::size_t copied = std::min({values, work.size(), out.Samples.size()});
        std::copy_n(out.Samples.begin(), copied, work.begin());
    }

    TDArFloat result;
    for (const auto& plugin : player.Plugins) {
        if (!plugin->Enabled.load(std::memory_order_acquire) || plugin->ProcessFunc == nullptr) {
            continue;
        }
        result = plugin->ProcessFunc(work, plugin->ProcessorHandle, plugin->ProcessorHandle2, last,
                                     plugin->Settings);
        if (player.Plugins.size() > 1) {
            work = result;
        }
    }
    if (result.empty()) {
        return; // SoundTouch may still be filling its buffers
    }
    const std::int64_t frames =
        static_cast<std::int64_t>(result.size()) / std::max<std::int64_t>(last.ChannelCount, 1);
    WriteBlock(run, output, FromFloats(result, out.SampleKind), frames, last.ChannelCount);
}

void WriteDirect(LoopRun& run, Tovra_OutStream& output) {
    Tovra_Data& out = output.StreamData;
    const Tovra_Data& last = run.player.Inputs.back()->StreamData;
    if (out.SampleKind == kSampleFloat32 &&
        (last.SampleKind == kSampleInt32 || last.SampleKind == kSampleInt16)) {
        out.Samples = ToFloats(out.Samples, last.SampleKind);
    }
    WriteBlock(run, output, out.Samples, BlockFrames(last), last.ChannelCount);
}

} // namespace

void RunOutputStep(LoopRun& run, std::size_t outputIndex) {
    Tovra_Player& player = run.player;
    Tovra_OutStream& output = *player.Outputs[outputIndex];
    Tovra_Data& out = output.StreamData;
    if (player.Inputs.empty()) {
        return; // nothing to take frame counts from, nothing to pace
    }

    const MeterModeCode meterMode = out.MeterMode.load(std::memory_order_relaxed);
    if (!MixAtUnityGainInOnePass(player, output, outputIndex, meterMode)) {
        MixInputs(player, outputIndex, out);
        if (meterMode == MeterModeCode::BeforeEffects) {
            MeasureLevels(out, out.ReadCount, 1);
        }
        for (const auto& stage : output.Effects) {
            if (!stage->Enabled.load(std::memory_order_acquire)) {
                continue;
            }
            if (stage->MainFunc != nullptr) {
                out.Samples = stage->MainFunc(out, &stage->Analyzer);
            }
            PostLoopProcedure(stage->OnBlock);
        }
    }
    if (meterMode == MeterModeCode::AfterEffects) {
        MeasureLevels(out, out.ReadCount, 1);
    }

    bool anyPluginEnabled = false;
    for (const auto& plugin : player.Plugins) {
        if (plugin->PluginName == "soundtouch") {
            ApplyPendingTempoPitch(*plugin);
        }
        anyPluginEnabled = anyPluginEnabled || plugin->Enabled.load(std::memory_order_acquire);
    }
    if (anyPluginEnabled) {
        WriteThroughPlugins(run, output);
    } else {
        WriteDirect(run, output);
    }
}
