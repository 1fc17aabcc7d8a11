// The output stage's one pass (one input, gain stage at 1.0) against the general mix, zero
// fill, add and gain pass: the same blocks through both give the same bits, NaN of every
// kind, negative zero, infinities and values beyond the limits included.

#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "engine/effects.h"
#include "engine/player_loop.h"

namespace {

// Feeds one input block to two outputs of the same player and requires identical results, so the
// output with only a gain stage is checked against one kept on the general path. Blocks are built
// from seeded random bits with edge values written over the front, then run through both outputs
// for three rounds on one player, so leftovers of a round would show in the next. Each round
// compares samples and read counts; the wave memory gathered by both outputs is compared once at
// the end.
constexpr std::size_t kOutputElements = 4096;

// Random bits in every element (floats of every class), then the values at the edges.
TDArFloat BlockOf(std::int32_t kind, std::size_t elements, std::uint32_t seed) {
    TDArFloat block(elements);
    std::mt19937 random(seed);
    for (float& element : block) {
        const std::uint32_t bits = random();
        // Copying the bits keeps the random pattern, NaN payloads included; a plain assignment
        // would convert the integer to a float of that value.
        std::memcpy(&element, &bits, sizeof bits);
    }
    // The index counts values of the written type, not floats: the nine 16-bit values fill 18
    // bytes, the first four floats and half of the fifth.
    const auto put = [&block](std::size_t at, auto value) {
        std::memcpy(reinterpret_cast<unsigned char*>(block.data()) + at * sizeof value, &value,
                    sizeof value);
    };
    if (kind == kSampleFloat32) {
        const float specials[] = {-0.0f,
                                  0.0f,
                                  1.0f,
                                  -1.0f,
                                  1.0000001f,
                                  -1.0000001f,
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN(),
                                  -std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::signaling_NaN(),
                                  std::numeric_limits<float>::denorm_min(),
                                  -std::numeric_limits<float>::denorm_min(),
                                  3.5f,
                                  -250.0f};
        for (std::size_t i = 0; i < std::size(specials); ++i) {
            put(i, specials[i]);
        }
    } else if (kind == kSampleInt32) {
        const std::int32_t specials[] = {std::numeric_limits<std::int32_t>::max(),
                                         std::numeric_limits<std::int32_t>::min(),
                                         2147000000,
                                         -2147000000,
                                         2147000001,
                                         -2147000001,
                                         0,
                                         -1};
        for (std::size_t i = 0; i < std::size(specials); ++i) {
            put(i, specials[i]);
        }
    } else {
        const std::int16_t specials[] = {32767, -32768, 32760, -32760, 32761, -32761, 0, -1, 7};
        for (std::size_t i = 0; i < std::size(specials); ++i) {
            put(i, specials[i]);
        }
    }
    return block;
}

std::unique_ptr<Tovra_OutStream> OutputOf(std::int32_t kind) {
    auto output = std::make_unique<Tovra_OutStream>();
    Tovra_Data& out = output->StreamData;
    out.Enabled = true;
    // The wave memory endpoint leaves a result in WaveMemory that the test can compare.
    out.EndpointKind = kEndpointWaveMemory;
    out.SampleKind = kind;
    out.ChannelCount = 2;
    // Left from an earlier round: the mix must not keep any of it.
    out.Samples.assign(kOutputElements, 0.75f);
    output->WaveFile.WaveChannels = 2;
    return output;
}

// A gain other than 1.0 takes output 0 off the one pass too, so those rows check that the choice
// of path respects both channels' gains.
struct Case {
    const char* name;
    std::int32_t kind;
    double gainLeft, gainRight;
    std::size_t inputElements; // shorter than the output's block: the rest is silence
};

class OutputStageOnePass : public ::testing::TestWithParam<Case> {};

// Output 0 has only its gain stage (the one pass when the gains are 1.0); output 1 has a
// stage after it that changes nothing but keeps that output on the general path.
TEST_P(OutputStageOnePass, GivesTheGeneralPathsBits) {
    const Case& c = GetParam();
    Tovra_Player player;
    auto input = std::make_unique<Tovra_InStream>();
    Tovra_Data& in = input->StreamData;
    in.Enabled = true;
    in.RunState.store(RunStateCode::Playing);
    in.EndpointKind = kEndpointWeb;
    in.DecoderKind = kDecoderMpg123;
    in.SampleKind = c.kind;
    in.ChannelCount = 2;
    in.BytesPerSample = c.kind == kSampleInt16 ? 2 : 4;
    // The same for every kind: 8192 bytes times 2 channels is 16384 bytes, which is 4096 floats of
    // 4 bytes.
    in.ReadCount = static_cast<std::int64_t>(kOutputElements * 2); // bytes per channel
    in.TargetOutput = -1;
    // The reference taken above stays valid, since moving the pointer leaves the stream where it
    // is.
    player.Inputs.push_back(std::move(input));
    player.Outputs.push_back(OutputOf(c.kind));
    player.Outputs.push_back(OutputOf(c.kind));
    ASSERT_EQ(player.AttachOutputGain(0, c.gainLeft, c.gainRight), 0);
    ASSERT_EQ(player.AttachOutputGain(1, c.gainLeft, c.gainRight), 0);
    ASSERT_EQ(player.AttachOutputEffect(1, nullptr, nullptr, nullptr, {}), 1);

    LoopRun run(player);
    for (std::uint32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Seeds 1, 2 and 3 give a different but repeatable block each round. It is set once for
        // both outputs, so the first step must leave it unchanged for the second.
        player.Inputs[0]->StreamData.Samples = BlockOf(c.kind, c.inputElements, round + 1);
        RunOutputStep(run, 0);
        RunOutputStep(run, 1);
        const TDArFloat& onePass = player.Outputs[0]->StreamData.Samples;
        const TDArFloat& general = player.Outputs[1]->StreamData.Samples;
        ASSERT_EQ(onePass.size(), general.size());
        for (std::size_t k = 0; k < onePass.size(); ++k) {
            // Compared as bits because NaN never equals itself and -0.0f equals 0.0f as floats.
            std::uint32_t a, b;
            std::memcpy(&a, &onePass[k], sizeof a);
            std::memcpy(&b, &general[k], sizeof b);
            ASSERT_EQ(a, b) << "element " << k << " of " << onePass.size();
        }
        EXPECT_EQ(player.Outputs[0]->StreamData.ReadCount, player.Outputs[1]->StreamData.ReadCount);
    }
    EXPECT_EQ(player.Outputs[0]->WaveFile.WaveMemory, player.Outputs[1]->WaveFile.WaveMemory);
    // Without this, two outputs that wrote nothing would pass as equal.
    EXPECT_FALSE(player.Outputs[0]->WaveFile.WaveMemory.empty());
}

// The names become part of the test names, so GoogleTest needs them unique and free of spaces and
// punctuation. With 4093 input elements the last three output elements must be silence, not the
// old 0.75f.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputStageOnePass,
    ::testing::Values(Case{"FloatUnity", kSampleFloat32, 1.0, 1.0, kOutputElements},
                      Case{"FloatUnityShortInput", kSampleFloat32, 1.0, 1.0, kOutputElements - 3},
                      Case{"FloatUnityLongInput", kSampleFloat32, 1.0, 1.0, kOutputElements + 5},
                      Case{"FloatHalfRight", kSampleFloat32, 1.0, 0.5, kOutputElements},
                      Case{"Int32Unity", kSampleInt32, 1.0, 1.0, kOutputElements},
                      Case{"Int32UnityShortInput", kSampleInt32, 1.0, 1.0, kOutputElements - 3},
                      Case{"Int16Unity", kSampleInt16, 1.0, 1.0, kOutputElements},
                      Case{"Int16UnityShortInput", kSampleInt16, 1.0, 1.0, kOutputElements - 3},
                      Case{"Int16DoubleLeft", kSampleInt16, 2.0, 1.0, kOutputElements}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
