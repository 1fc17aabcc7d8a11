// The rule every writer of a player's PlayState keeps: a Stop, which the GUI thread may store
// at any moment, stays a Stop. The loop's state update and Pause and Resume write over
// anything else; only a new Start undoes a Stop.

#include <gtest/gtest.h>

#include "engine/play_state.h"
#include "engine/player_loop.h"
#include "engine_test_support.h"

namespace {

using enginetest::InputWithoutDecoder;
using S = PlayStateCode;

TEST(PlayStateRule, AStopStaysAStopWhateverIsWrittenOverIt) {
    const struct {
        S current, next, after;
    } cases[] = {
        {S::Stopped, S::Playing, S::Stopped},      {S::Stopped, S::Paused, S::Stopped},
        {S::Stopped, S::Stopped, S::Stopped},      {S::Playing, S::Paused, S::Paused},
        {S::Playing, S::Stopped, S::Stopped},      {S::Paused, S::Playing, S::Playing},
        {S::NeverStarted, S::Playing, S::Playing}, {S::Playing, S::Playing, S::Playing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.current) << " then " << static_cast<int>(c.next));
        std::atomic<S> state{c.current};
        StoreUnlessStopped(state, c.next);
        EXPECT_EQ(state.load(), c.after);
    }
}

// The state update after a round, as if a Stop had landed just before it wrote: it must not
// bring the player back to life, not even through the repeat rule.
TEST(PlayStateRule, TheStateUpdateOfARoundKeepsAStopThatCameBeforeIt) {
    const struct {
        const char* name;
        S before;
        RunStateCode input;
        std::int32_t repeats;
        S after;
    } cases[] = {
        {"stopped, input playing", S::Stopped, RunStateCode::Playing, 0, S::Stopped},
        {"stopped, input paused", S::Stopped, RunStateCode::Paused, 0, S::Stopped},
        {"stopped, input ended, repeats left", S::Stopped, RunStateCode::Ended, 3, S::Stopped},
        {"playing, input playing", S::Playing, RunStateCode::Playing, 0, S::Playing},
        {"paused by Pause, input playing", S::Paused, RunStateCode::Playing, 0, S::Playing},
        {"playing, input paused", S::Playing, RunStateCode::Paused, 0, S::Paused},
        {"playing, input ended", S::Playing, RunStateCode::Ended, 0, S::Stopped},
        {"playing, input ended, repeats left", S::Playing, RunStateCode::Ended, 3, S::Playing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tovra_Player player;
        player.Inputs.push_back(InputWithoutDecoder());
        player.Inputs[0]->StreamData.RunState.store(c.input);
        player.PlayState.store(c.before);
        player.RepeatCount.store(c.repeats);
        UpdatePlayState(player);
        EXPECT_EQ(player.PlayState.load(), c.after);
    }
}

} // namespace
