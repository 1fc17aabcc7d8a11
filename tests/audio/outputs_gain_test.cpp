// The gain stage's scaling and clamping per sample kind, the block copy of memory inputs
// and the stage indexes of an output.

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "engine/effects.h"
#include "engine/player.h"

namespace {

// A block of the kind holding these values (16-bit values two to an element).
template <typename Value> TDArFloat PackBlock(const std::vector<Value>& values) {
    // The division rounds up to whole elements: five 16-bit values take 10 bytes, so (10 + 3) / 4
    // gives 3 elements, and the last two bytes keep the zero fill.
    TDArFloat block((values.size() * sizeof(Value) + sizeof(float) - 1) / sizeof(float), 0.0f);
    // Copying bytes keeps every bit pattern and avoids reading float storage through an integer
    // pointer, which the language's aliasing rules forbid.
    std::memcpy(block.data(), values.data(), values.size() * sizeof(Value));
    return block;
}

// The reverse of PackBlock. n counts values, not elements, so five 16-bit values read 10 bytes of
// a 3-element block and skip its padding. The block must hold n values, since the copy checks no
// bounds.
template <typename Value> std::vector<Value> UnpackBlock(const TDArFloat& block, std::size_t n) {
    std::vector<Value> values(n);
    std::memcpy(values.data(), block.data(), n * sizeof(Value));
    return values;
}

// Both integer widths share this table, so the values are kept as 64-bit numbers and narrowed when
// packed; each must fit the row's sample kind.
struct IntegerGainCase {
    const char* name;
    std::int32_t kind;
    double gainLeft, gainRight;
    // Both lists need the same length, because only in.size() values are unpacked for the
    // comparison.
    std::vector<std::int64_t> in, expected;
};

class GainOnIntegers : public ::testing::TestWithParam<IntegerGainCase> {};

// Left and right are decided by position in the interleaved block, even then odd, whatever channel
// count the data carries.
TEST_P(GainOnIntegers, ScalesEvenByLeftOddByRightAndClamps) {
    const IntegerGainCase& c = GetParam();
    Tovra_Data data;
    data.SampleKind = c.kind;
    data.GainLeft = c.gainLeft;
    data.GainRight = c.gainRight;
    if (c.kind == kSampleInt16) {
        data.Samples = PackBlock(std::vector<std::int16_t>(c.in.begin(), c.in.end()));
    } else {
        data.Samples = PackBlock(std::vector<std::int32_t>(c.in.begin(), c.in.end()));
    }
    // The address is taken before the call because the result can only have the same one if the
    // block's storage is moved out of data and back; a copy would sit elsewhere.
    const float* before = data.Samples.data();

    const TDArFloat result = GainProcess(data, nullptr);

    // The same array comes back: the stage works in place and allocates nothing.
    EXPECT_EQ(result.data(), before);
    // Widening to 64 bits lets one comparison serve both kinds and keeps a wrapped value visible
    // as a wrong number.
    std::vector<std::int64_t> got;
    if (c.kind == kSampleInt16) {
        for (auto v : UnpackBlock<std::int16_t>(result, c.in.size())) {
            got.push_back(v);
        }
    } else {
        for (auto v : UnpackBlock<std::int32_t>(result, c.in.size())) {
            got.push_back(v);
        }
    }
    // In Int16HalfLeft, 1001 × 0.5 = 500.5 must come out as 500 and -1001 × 0.5 as -500, while the
    // odd positions keep ±1001 under a gain of 1.0.
    EXPECT_EQ(got, c.expected);
}

// The limits are ±32760 and ±2147000000, a little inside the integer ranges, and they hold at
// unity gain too: 32767 × 1.0 becomes 32760, while 32760 passes unchanged. Doubling 30000 gives
// 60000 and also ends at 32760. The name function turns each row's name into part of the test
// name, so names must be unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, GainOnIntegers,
    ::testing::Values(
        IntegerGainCase{"Int16UnityOnlyClamps",
                        kSampleInt16,
                        1.0,
                        1.0,
                        {32767, -32768, 32760, -32760, 100, -1},
                        {32760, -32760, 32760, -32760, 100, -1}},
        IntegerGainCase{"Int16HalfLeft",
                        kSampleInt16,
                        0.5,
                        1.0,
                        {1001, 1001, -1001, -1001},
                        {500, 1001, -500, -1001}},
        IntegerGainCase{"Int16DoubleClamps",
                        kSampleInt16,
                        2.0,
                        2.0,
                        {30000, -30000, 100, -100},
                        {32760, -32760, 200, -200}},
        IntegerGainCase{
            "Int16ZeroSilences", kSampleInt16, 0.0, 0.0, {32767, -32768, 5, -5}, {0, 0, 0, 0}},
        // Odd length: the last 16-bit value of the final element is visited as well.
        IntegerGainCase{"Int16OddCountByPosition",
                        kSampleInt16,
                        0.5,
                        0.25,
                        {100, 100, 100, 100, 100},
                        {50, 25, 50, 25, 50}},
        IntegerGainCase{"Int32DoubleClamps",
                        kSampleInt32,
                        2.0,
                        2.0,
                        {2000000000, -2000000000, 1000, -1000},
                        {2147000000, -2147000000, 2000, -2000}},
        IntegerGainCase{"Int32UnityOnlyClamps",
                        kSampleInt32,
                        1.0,
                        1.0,
                        {2147483647, -2147483647 - 1, 7, -7},
                        {2147000000, -2147000000, 7, -7}},
        IntegerGainCase{"Int32ZeroSilences", kSampleInt32, 0.0, 0.0, {2147483647, -5}, {0, 0}},
        // A gain that is not a number gives silence, not an undefined conversion.
        IntegerGainCase{
            "Int16NanGainSilences", kSampleInt16, std::nan(""), 1.5, {1000, 1000}, {0, 1500}}),
    [](const auto& param) { return std::string(param.param.name); });

// Clamping to -1.0..1.0 comes after scaling: -4.0 × 0.5 = -2.0 ends at -1.0, whereas clamping
// first would give -0.5. In the second row, -0.75 × 2.0 = -1.5 is cut to -1.0 as well.
TEST(GainOnFloats, ClampsScalesAndKeepsNotANumber) {
    struct Case {
        double gainLeft, gainRight;
        std::vector<float> in, expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {1.0, 1.0, {1.5f, -3.0f, 0.25f, -0.5f}, {1.0f, -1.0f, 0.25f, -0.5f}},
        {0.5, 2.0, {0.5f, 0.25f, 1.0f, -0.75f}, {0.25f, 0.5f, 0.5f, -1.0f}},
        {0.0, 0.0, {0.5f, -0.25f}, {0.0f, 0.0f}},
        {1.0, 1.0, {nan, 2.0f}, {nan, 1.0f}},
        {0.5, 0.5, {nan, -4.0f}, {nan, -1.0f}},
    };
    for (const Case& c : cases) {
        Tovra_Data data;
        data.SampleKind = kSampleFloat32;
        data.GainLeft = c.gainLeft;
        data.GainRight = c.gainRight;
        // Floats need no packing, since one value fills one element.
        data.Samples = c.in;
        const TDArFloat result = GainProcess(data, nullptr);
        // The loop indexes expected by the result's positions, so a longer result has to stop the
        // test here.
        ASSERT_EQ(result.size(), c.expected.size());
        for (std::size_t i = 0; i < result.size(); ++i) {
            // NaN never compares equal, not even to itself, so these positions need their own
            // check.
            if (std::isnan(c.expected[i])) {
                EXPECT_TRUE(std::isnan(result[i])) << "value " << i;
            } else {
                EXPECT_FLOAT_EQ(result[i], c.expected[i])
                    << "value " << i << " gains " << c.gainLeft << "/" << c.gainRight;
            }
        }
    }
}

TEST(GainOnOtherKinds, PassesTheBlockUnchanged) {
    Tovra_Data data;
    // Kind 3 has no scaling rule. The gains are chosen so that any scaling would show: 0.0 would
    // wipe the even positions and 5.0 would change the odd one.
    data.SampleKind = 3;
    data.GainLeft = 0.0;
    data.GainRight = 5.0;
    data.Samples = PackBlock(std::vector<std::int32_t>{2147483647, -7, 123456});
    // A real copy is needed as the reference, because the stage may hand back the very storage
    // that data.Samples held.
    const TDArFloat before = data.Samples;
    const TDArFloat result = GainProcess(data, nullptr);
    // The bytes are compared rather than the floats, since the bits of 2147483647 and -7 read as
    // NaN and would count as different even when untouched.
    EXPECT_EQ(std::memcmp(result.data(), before.data(), before.size() * sizeof(float)), 0);
}

TEST(CopyAsSampleKind, CopiesReadCountValuesOfTheKind) {
    Tovra_Data data;
    data.Samples = PackBlock(std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 7, 8});
    // ReadCount sets both the number of values copied and the number of elements returned. For
    // 16-bit values the copied bytes therefore fill only half of the result.
    data.ReadCount = 4;

    data.SampleKind = kSampleInt16;
    TDArFloat copy = CopyAsSampleKind(data);
    ASSERT_EQ(copy.size(), 4u); // 4 elements: 8 bytes copied, 8 bytes zero
    EXPECT_EQ(UnpackBlock<std::int16_t>(copy, 8),
              (std::vector<std::int16_t>{1, 2, 3, 4, 0, 0, 0, 0}));

    data.SampleKind = kSampleInt32;
    // With 32-bit values one value fills one element, so a ReadCount of 3 copies 12 bytes, drops
    // the last two values and leaves no zero tail.
    data.Samples = PackBlock(std::vector<std::int32_t>{10, -20, 30, -40, 50});
    data.ReadCount = 3;
    copy = CopyAsSampleKind(data);
    EXPECT_EQ(UnpackBlock<std::int32_t>(copy, 3), (std::vector<std::int32_t>{10, -20, 30}));
    ASSERT_EQ(copy.size(), 3u);

    data.SampleKind = kSampleFloat32;
    data.Samples = {0.5f, 0.25f, 0.125f};
    data.ReadCount = 1;
    // data.Samples is read again for the comparison, so the block must still be in data after the
    // call and not moved out of it.
    EXPECT_EQ(CopyAsSampleKind(data), data.Samples); // the block itself, whatever ReadCount

    // An unknown kind yields ReadCount zero elements, here two, even though Samples still holds
    // three nonzero floats.
    data.SampleKind = 5;
    data.ReadCount = 2;
    EXPECT_EQ(CopyAsSampleKind(data), (TDArFloat{0.0f, 0.0f}));

    // A ReadCount beyond the block copies what the block holds and zeros the rest.
    data.SampleKind = kSampleInt32;
    data.Samples = PackBlock(std::vector<std::int32_t>{9});
    data.ReadCount = 3;
    copy = CopyAsSampleKind(data);
    EXPECT_EQ(UnpackBlock<std::int32_t>(copy, 3), (std::vector<std::int32_t>{9, 0, 0}));
}

// A function with the signature of a stage, used in this test only for its address, so that each
// slot can be checked for the pointer it was given.
TDArFloat MarkerStage(Tovra_Data& data, void**) {
    return std::move(data.Samples);
}

// Each attach returns the new stage's position in its own output's Effects list, so output 0
// counts 0, 1, 2 while output 1 starts again at 0.
TEST(OutputEffects, IndexesFollowTheStagesOfTheOutput) {
    Tovra_Player player;
    // A file kind of 3 adds an output without creating a file, so the name is never used on disk.
    ASSERT_EQ(player.AddWaveFileOutput("unused.wav", -1.0, -1, -1, -1, 3), 0);
    ASSERT_EQ(player.AddWaveFileOutput("unused.wav", -1.0, -1, -1, -1, 3), 1);

    EXPECT_EQ(player.AttachOutputGain(0, 0.5, 0.75), 0);
    bool posted = false;
    EXPECT_EQ(player.AttachOutputEffect(0, nullptr, &MarkerStage, nullptr, [&] { posted = true; }),
              1);
    EXPECT_EQ(player.AttachOutputEffect(0, &MarkerStage, nullptr, &MarkerStage, {}), 2);
    EXPECT_EQ(player.AttachOutputEffect(1, nullptr, nullptr, nullptr, {}), 0);

    const Tovra_OutStream& output = *player.Outputs[0];
    // The lines below index three stages, so a shorter list must end the test here.
    ASSERT_EQ(output.Effects.size(), 3u);
    const Tovra_DSP& gain = *output.Effects[0];
    EXPECT_TRUE(gain.Enabled.load());
    EXPECT_EQ(gain.MainFunc, &GainProcess);
    EXPECT_EQ(gain.PreFunc, nullptr);
    EXPECT_EQ(gain.EndFunc, nullptr);
    EXPECT_FALSE(gain.OnBlock);
    // 0.5 and 0.75 are exact in binary, so plain equality is enough.
    EXPECT_EQ(output.StreamData.GainLeft.load(), 0.5);
    EXPECT_EQ(output.StreamData.GainRight.load(), 0.75);
    // The engine operation leaves the index to the procedural interface.
    EXPECT_EQ(output.StreamData.GainEffectIndex, -1);

    const Tovra_DSP& second = *output.Effects[1];
    EXPECT_TRUE(second.Enabled.load());
    ASSERT_TRUE(second.OnBlock);
    // Nothing in this test starts playback, so the callback is run by hand to show that the stored
    // one is the one passed in.
    second.OnBlock();
    EXPECT_TRUE(posted);
    EXPECT_EQ(output.Effects[2]->PreFunc, &MarkerStage);
    EXPECT_EQ(output.Effects[2]->EndFunc, &MarkerStage);

    // An output the player does not have gets no stage.
    EXPECT_EQ(player.AttachOutputGain(7, 1.0, 1.0), -1);
    EXPECT_EQ(player.AttachOutputEffect(-1, nullptr, nullptr, nullptr, {}), -1);
}

} // namespace
