#include "app/core/date_format.h"

#include <gtest/gtest.h>

#include "app/core/core_test_support.h"
#include "support/scoped_environment.h"

namespace vesk {
namespace {

TEST(DateFormatTest, PlainFormatterWritesLocalDateAndMinutes) {
  struct Case {
    const char* zone;  // POSIX rules, so no time-zone database is needed
    const char* want;
  };
  const Case cases[] = {
      {"UTC0", "2024-05-01 10:20"},
      {"CET-1", "2024-05-01 11:20"},
      {"EST5", "2024-05-01 05:20"},
      {"XYZ+11", "2024-04-30 23:20"},  // the day before
  };
  for (const auto& c : cases) {
    test::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(formatLocalDateTime(test::kReportTime + std::chrono::seconds{59}), c.want) << c.zone;
  }
}

}  // namespace
}  // namespace vesk
