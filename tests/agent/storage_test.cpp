#include "agent/storage.h"

#include <gtest/gtest.h>

#include <map>

namespace vesk {
namespace {

using Metrics = std::map<std::string, std::string>;

class FakeStorageSource final : public StorageSource {
 public:
  std::optional<VolumeCapacity> capacity;
  std::optional<std::string> smart;

  std::optional<VolumeCapacity> startupVolumeCapacity() override { return capacity; }
  std::optional<std::string> smartStatusText() override { return smart; }
};

TEST(StorageCapacityCheck, Outcomes) {
  struct Case {
    std::optional<VolumeCapacity> capacity;
    const char* status;
    const char* summary;
    Metrics metrics;
  } cases[] = {
      // both figures
      {VolumeCapacity{123456789, 500068036608}, "ok", "Startup volume capacity collected",
       {{"freeBytes", "123456789"}, {"totalBytes", "500068036608"}}},
      // a full volume is still only information
      {VolumeCapacity{0, 500068036608}, "ok", "Startup volume capacity collected",
       {{"freeBytes", "0"}, {"totalBytes", "500068036608"}}},
      // the largest byte counts print in full
      {VolumeCapacity{18446744073709551615ull, 18446744073709551615ull}, "ok", "Startup volume capacity collected",
       {{"freeBytes", "18446744073709551615"}, {"totalBytes", "18446744073709551615"}}},
      // the request failed
      {std::nullopt, "unknown", "Startup volume capacity unavailable", {}},
      // one value missing
      {VolumeCapacity{std::nullopt, 500068036608}, "unknown", "Startup volume capacity unavailable", {}},
      {VolumeCapacity{42, std::nullopt}, "unknown", "Startup volume capacity unavailable", {}},
  };
  for (const auto& c : cases) {
    FakeStorageSource source;
    source.capacity = c.capacity;
    EXPECT_EQ(storageCapacityCheck(source), (Check{"storage.capacity", c.status, c.summary, c.metrics}));
  }
}

TEST(SmartStatusCheck, Outcomes) {
  constexpr const char* kNotSupported = "SMART status is not supported or is unavailable";
  struct Case {
    std::optional<std::string> text;
    const char* status;
    const char* summary;
    Metrics metrics;
  } cases[] = {
      {"Verified", "ok", "SMART reports the startup disk is verified", {{"status", "Verified"}}},
      // trimmed, compared without case; the metric keeps the case
      {" \tVERIFIED\r\n", "ok", "SMART reports the startup disk is verified", {{"status", "VERIFIED"}}},
      {"Failing", "error", "SMART reports a possible startup disk hardware failure", {{"status", "Failing"}}},
      {"FAILED", "error", "SMART reports a possible startup disk hardware failure", {{"status", "FAILED"}}},
      {"Fatal error", "error", "SMART reports a possible startup disk hardware failure", {{"status", "Fatal error"}}},
      {"Not Supported", "unknown", kNotSupported, {{"status", "Not Supported"}}},
      // only exactly "verified" is good
      {"Verified (with warnings)", "unknown", kNotSupported, {{"status", "Verified (with warnings)"}}},
      {"", "unknown", kNotSupported, {{"status", ""}}},
      // invalid UTF-8 never reaches the report
      {"Not \xff Supported", "unknown", kNotSupported, {{"status", "Not \xEF\xBF\xBD Supported"}}},
      // no verdict at all
      {std::nullopt, "unknown", "SMART status is unavailable for the startup disk", {}},
  };
  for (const auto& c : cases) {
    FakeStorageSource source;
    source.smart = c.text;
    EXPECT_EQ(smartStatusCheck(source), (Check{"storage.smart_status", c.status, c.summary, c.metrics}))
        << c.text.value_or("<none>");
  }
}

}  // namespace
}  // namespace vesk
