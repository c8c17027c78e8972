#include <gtest/gtest.h>

#include "platform/dshow/sound/sound_clock.h"

namespace {

TEST(SoundClockTest, SlewMovesTowardTheSoundByAtMostAFractionOfTheTimePassed) {
  struct Case {
    REFERENCE_TIME offset, wanted, elapsed, expected;
  } cases[] = {
      {0, 1'000'000, 200'000, 10'000},     // far ahead: 1/20 of the time passed
      {0, -1'000'000, 200'000, -10'000},   // far behind: the same, backwards
      {0, 5'000, 200'000, 5'000},          // close: exactly there
      {7, 7, 200'000, 7},                  // there already
      {0, 1'000'000, 0, 0},                // no time passed: no move
      {0, 1'000'000, -50, 0},              // time read out of order: no move
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, SlewToward(c.offset, c.wanted, c.elapsed))
        << c.offset << " -> " << c.wanted << " after " << c.elapsed;
}

TEST(SoundClockTest, RunsOnAtTheMachinesRateWhenNothingIsHeardAndNeverGoesBack) {
  auto* clock = new CSoundClock();
  clock->AddRef();
  REFERENCE_TIME a = 0, b = 0, c = 0;
  clock->GetTime(&a);
  // The sound says the clock is a second ahead: it is caught up with gradually.
  clock->Observe(SteadyNow(), SteadyNow() + 10'000'000, 10'000'000);
  const REFERENCE_TIME steadyBefore = SteadyNow();
  clock->GetTime(&b);
  clock->Forget();
  clock->GetTime(&c);
  EXPECT_LE(a, b);
  EXPECT_LE(b, c);
  EXPECT_LT(b - steadyBefore, 10'000'000 / 2) << "no step";
  clock->Release();
}

}  // namespace
