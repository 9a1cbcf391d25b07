// The memory pressure rule over a scripted source, an in-memory store and a
// fixed clock: the sliding window, the low-sample rule and when state is
// written.
#include "agent/memory_pressure.h"
#include "support/fake_clock.h"
#include "support/memory_state_store.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vesk {
namespace {

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;
constexpr double kStart = 1714558830;  // 2024-05-01T10:20:30Z

struct Reading {
  std::optional<std::int64_t> free;
  std::optional<std::int64_t> compressed;
  std::optional<std::uint64_t> physical = 16 * kGiB;
};

class ScriptedSource final : public MemorySource {
 public:
  explicit ScriptedSource(Reading reading) : reading_(reading) {}
  std::optional<std::int64_t> freePercent() override {
    asked_.push_back("free");
    return reading_.free;
  }
  std::optional<std::uint64_t> physicalBytes() override {
    asked_.push_back("physical");
    return reading_.physical;
  }
  std::optional<std::int64_t> compressedBytes() override {
    asked_.push_back("compressed");
    return reading_.compressed;
  }
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  Reading reading_;
  std::vector<std::string> asked_;
};

// The clock at `seconds` after the epoch.
test::FakeClock clockAt(double seconds) {
  return test::FakeClock(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds))));
}

Check runAt(double seconds, Reading reading, test::MemoryStateStore& store) {
  ScriptedSource source(reading);
  return memoryPressureCheck(source, store, clockAt(seconds));
}

std::vector<MemorySample>& stored(test::MemoryStateStore& store) { return store.samples[std::string(kMemoryPressureSamplesKey)]; }

const Reading kLow{8, static_cast<std::int64_t>(16 * kGiB * 3 / 10)};  // 8 % free, 30 % compressed
const Reading kNormal{60, 0};

TEST(MemoryPressureCheck, ReportsFiguresOfOneRun) {
  test::MemoryStateStore store;
  const Check check = runAt(kStart, {42, 123456789, 17179869184ull}, store);
  EXPECT_EQ(check, (Check{"system.memory_pressure", "ok",
                          "Memory pressure indicators collected; no persistent low-memory pattern detected",
                          {{"freePercent", "42"},
                           {"physicalBytes", "17179869184"},
                           {"compressedBytes", "123456789"},
                           {"sampleCount", "1"},
                           {"windowHours", "4"}}}));
  ASSERT_EQ(stored(store).size(), 1u);
  EXPECT_EQ(stored(store)[0], (MemorySample{{"at", kStart}, {"free", 42}, {"compressed", 123456789}}));
}

TEST(MemoryPressureCheck, WithoutFreePercentIsUnknownAndLeavesSamplesAlone) {
  test::MemoryStateStore store;
  stored(store) = {{{"at", kStart - 60}, {"free", 5}, {"compressed", 1}}};
  const auto before = stored(store);
  ScriptedSource source({std::nullopt, 5, 16 * kGiB});
  const Check check = memoryPressureCheck(source, store, clockAt(kStart));
  EXPECT_EQ(check, (Check{"system.memory_pressure", "unknown", "Memory pressure indicators are unavailable", {}}));
  EXPECT_EQ(stored(store), before);
  EXPECT_EQ(store.writes, 0);
  // Nothing else is asked for once the first figure is missing.
  EXPECT_EQ(source.asked(), std::vector<std::string>{"free"});
}

TEST(MemoryPressureCheck, SequencesOfRuns) {
  struct Run {
    double offset;  // seconds after the first run
    Reading reading;
    std::string status;
    std::string sampleCount;
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
  } cases[] = {
      {"one low reading never warns", {{0, kLow, "ok", "1"}}},
      {"a second low reading ten minutes later warns", {{0, kLow, "ok", "1"}, {600, kLow, "warning", "2"}}},
      {"five hours later both earlier samples have aged out",
       {{0, kLow, "ok", "1"}, {600, kLow, "warning", "2"}, {5 * 3600, kNormal, "ok", "1"}}},
      {"four runs within an hour keep three; the oldest low one no longer counts",
       {{0, kLow, "ok", "1"}, {600, kNormal, "ok", "2"}, {1200, kNormal, "ok", "3"}, {1800, kLow, "ok", "3"}}},
      {"two low among the last three warn",
       {{0, kNormal, "ok", "1"}, {600, kLow, "ok", "2"}, {1200, kNormal, "ok", "3"}, {1800, kLow, "warning", "3"}}},
      {"a sample exactly four hours old is dropped", {{0, kLow, "ok", "1"}, {14400, kLow, "ok", "1"}}},
      {"a sample just under four hours old still counts", {{0, kLow, "ok", "1"}, {14399.5, kLow, "warning", "2"}}},
      {"free 10 % and compressed exactly a quarter is low",
       {{0, {10, static_cast<std::int64_t>(4 * kGiB)}, "ok", "1"},
        {60, {10, static_cast<std::int64_t>(4 * kGiB)}, "warning", "2"}}},
      {"free 11 % is not low", {{0, {11, static_cast<std::int64_t>(8 * kGiB)}, "ok", "1"},
                                {60, {11, static_cast<std::int64_t>(8 * kGiB)}, "ok", "2"}}},
      {"compression just under a quarter is not low",
       {{0, {5, static_cast<std::int64_t>(4 * kGiB) - 1}, "ok", "1"},
        {60, {5, static_cast<std::int64_t>(4 * kGiB) - 1}, "ok", "2"}}},
      {"no compression reading stores 0 and is never low",
       {{0, {3, std::nullopt}, "ok", "1"}, {60, {3, std::nullopt}, "ok", "2"}}},
      {"unknown physical memory is never low",
       {{0, {3, static_cast<std::int64_t>(8 * kGiB), std::nullopt}, "ok", "1"},
        {60, {3, static_cast<std::int64_t>(8 * kGiB), std::nullopt}, "ok", "2"}}},
  };
  for (const auto& c : cases) {
    test::MemoryStateStore store;
    for (const auto& run : c.runs) {
      const Check check = runAt(kStart + run.offset, run.reading, store);
      EXPECT_EQ(check.status, run.status) << c.name << " at +" << run.offset;
      EXPECT_EQ(check.metrics.at("sampleCount"), run.sampleCount) << c.name << " at +" << run.offset;
      if (run.status == "warning") {
        EXPECT_EQ(check.summary, "Low free memory and heavy compression persisted across recent checks");
      }
    }
    // The newest sample is always kept, last.
    EXPECT_NEAR(stored(store).back().at("at"), kStart + c.runs.back().offset, 1e-3) << c.name;
  }
}

TEST(MemoryPressureCheck, StoredSamplesOfOtherShapes) {
  struct Case {
    const char* name;
    std::vector<MemorySample> before;
    std::string status;
    std::size_t kept;
  } cases[] = {
      // lacks "free": kept, never low
      {"no free", {{{"at", kStart - 60}, {"compressed", 8.0 * kGiB}}}, "ok", 2},
      // lacks "compressed": counts as 0, never low
      {"no compressed", {{{"at", kStart - 60}, {"free", 1}}}, "ok", 2},
      // lacks "at": dropped
      {"no at", {{{"free", 1}, {"compressed", 8.0 * kGiB}}}, "ok", 1},
      // a complete low sample: together with this run's low one, a warning
      {"low", {{{"at", kStart - 60}, {"free", 1}, {"compressed", 8.0 * kGiB}}}, "warning", 2},
  };
  for (const auto& c : cases) {
    test::MemoryStateStore store;
    stored(store) = c.before;
    const Check check = runAt(kStart, kLow, store);
    EXPECT_EQ(check.status, c.status) << c.name;
    EXPECT_EQ(stored(store).size(), c.kept) << c.name;
  }
}

TEST(MemoryPressureCheck, UnknownPhysicalMemoryIsLeftOutOfMetrics) {
  test::MemoryStateStore store;
  const Check check = runAt(kStart, {50, std::nullopt, std::nullopt}, store);
  EXPECT_EQ(check.metrics.count("physicalBytes"), 0u);
  EXPECT_EQ(check.metrics.count("compressedBytes"), 0u);
  EXPECT_EQ(check.metrics.at("freePercent"), "50");
}

}  // namespace
}  // namespace vesk
