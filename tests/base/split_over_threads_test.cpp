/*
 * Runs work that has been cut into bands and checks, by counting visits, that the bands cover the
 * items with no gap or overlap. A plan is made first and run by ForEachBand afterwards, so its
 * worker count can be compared before any band starts. The counters are atomics because the bands
 * of one run may share them across threads. The thread count and the stop flag come from scope
 * objects, which hold until their block ends, so the braces and the place of each declaration are
 * part of what is tested.
 */
#include "base/split_over_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Every item in exactly one band, bands within [0, count).
void ExpectEachItemOnce(const BandPlan& plan, std::int64_t count) {
  std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
  std::atomic<int> bad{0};
  ForEachBand(plan, [&](std::int64_t first, std::int64_t last) {
    // An empty band counts as bad too. For a count of 0 no band can pass this test, so such a plan
    // must call nothing.
    if (first < 0 || last > count || first >= last) ++bad;
    // The second bound keeps a band that runs past the end from indexing beyond seen; bad has
    // already recorded it.
    for (std::int64_t i = first; i < last && i < count; ++i) ++seen[static_cast<std::size_t>(i)];
  });
  EXPECT_EQ(bad.load(), 0);
  for (std::int64_t i = 0; i < count; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)].load(), 1) << i;
}

struct PlanCase {
  const char* name;
  std::int64_t count;
  int threads;
  std::int64_t minPerThread;
  int workers;  // expected
};

class PlanBandsTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanBandsTest, CoversEveryItemOnceOnTheExpectedThreads) {
  const PlanCase& c = GetParam();
  const BandPlan plan = PlanBands(c.count, c.threads, c.minPerThread);
  EXPECT_EQ(plan.workers, c.workers);
  ExpectEachItemOnce(plan, c.count);
}

// With at least 60 items a thread, 100 items keep one worker and 130 give two. 1000 items at 10
// each would be enough for 100, but the 4 threads cap it.
INSTANTIATE_TEST_SUITE_P(Plans, PlanBandsTest,
                         ::testing::Values(PlanCase{"Empty", 0, 4, 1, 1}, PlanCase{"OneItem", 1, 4, 1, 1},
                                           PlanCase{"TooSmallForTwo", 100, 4, 60, 1},
                                           PlanCase{"TwoUseful", 130, 4, 60, 2},
                                           PlanCase{"AllThreads", 1000, 4, 10, 4},
                                           PlanCase{"PrimeCount", 997, 3, 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplitOverThreadsTest, MemoryBandsAreAtLeastFourMebibytesAndCoverEveryItem) {
  EXPECT_EQ(PlanMemoryBands(1000, kBytesPerBand - 1).workers, 1);
  EXPECT_LE(PlanMemoryBands(1000, 3 * kBytesPerBand).workers, 3);
  EXPECT_LE(PlanMemoryBands(1000, 1000 * kBytesPerBand).workers, static_cast<int>(kMaxBands));
  EXPECT_LE(PlanMemoryBands(2, 1000 * kBytesPerBand).workers, 2);  // never more bands than items
  EXPECT_EQ(PlanMemoryBands(0, 1000).count, 0);

  for (const std::uint64_t items : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{4096}}) {
    std::vector<std::atomic<int>> seen(items);
    SplitOverThreads(items, 64 * kBytesPerBand, [&](std::uint64_t first, std::uint64_t last) {
      for (std::uint64_t i = first; i < last; ++i) ++seen[i];
    });
    for (std::uint64_t i = 0; i < items; ++i) ASSERT_EQ(seen[i].load(), 1) << items << " " << i;
  }
}

// A scope's count rules the plans on its thread and in the bands it starts,
// and ends with it.
TEST(ThreadCountScopeTest, SetsTheCountForItsThreadAndTheBandsItStarts) {
  const int available = AvailableCpuCount();
  EXPECT_EQ(DefaultThreadCount(), available);
  {
    const ThreadCountScope three(3);
    EXPECT_EQ(DefaultThreadCount(), 3);
    // A thread count of 0 asks for the default, which the scope has set to 3.
    EXPECT_EQ(PlanBands(1000, 0, 1).workers, 3);
    EXPECT_LE(PlanMemoryBands(1000, 1000 * kBytesPerBand).workers, 3);
    std::atomic<int> wrong{0};
    ForEachBand(PlanBands(1000, 0, 1), [&](std::int64_t, std::int64_t) {
      if (DefaultThreadCount() != 3) ++wrong;
    });
    EXPECT_EQ(wrong.load(), 0);
    {
      const ThreadCountScope one(1);
      EXPECT_EQ(PlanBands(1000, 0, 1).workers, 1);
      EXPECT_EQ(PlanMemoryBands(1000, 1000 * kBytesPerBand).workers, 1);
    }
    EXPECT_EQ(DefaultThreadCount(), 3);
  }
  EXPECT_EQ(DefaultThreadCount(), available);
}

// Under a stop scope the work is cut finer, and once the flag is set no band
// begins, on this thread or the others.
TEST(StopScopeTest, ASetFlagStopsTheBandsNotYetBegun) {
  EXPECT_EQ(StoppablePlan(PlanBands(100000, 1, 1)).bandCount, 1);
  std::atomic<bool> stop{false};
  const StopScope scope(&stop);
  EXPECT_FALSE(StopRequested());
  EXPECT_GE(StoppablePlan(PlanBands(100000, 1, 1)).bandCount, kStopBands);
  for (const int threads : {1, 4}) {
    // The first round leaves the flag set, and the scope still points to it; without this reset
    // the second round would begin no band.
    stop = false;
    std::atomic<int> bands{0};
    ForEachBand(100000, threads, 1, [&](std::int64_t, std::int64_t) {
      if (++bands == 10) stop = true;
    });
    // Together the two bounds allow exactly 10 bands on one thread and 10 to 13 on four.
    EXPECT_GE(bands.load(), 10);
    EXPECT_LT(bands.load(), 10 + threads) << threads;  // those already begun finish
    EXPECT_TRUE(StopRequested());
  }
}

}  // namespace
