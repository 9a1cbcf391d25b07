/*
 * Checks what the status printer writes to a stream, which the tests replace with a string stream.
 * One test feeds it single sentences, the other whole RunState values whose two sentences are
 * compared with those of the step before. In both, the printer's memory of earlier input decides
 * what appears.
 */
#include "app/headless/status_printer.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vesk {
namespace {

TEST(StatusPrinterTest, PrefixesEachLineAndLeavesOutTheLineWrittenLast) {
  struct Case {
    const char* why;
    std::vector<std::string> sentences;
    std::string printed;
  };
  const Case cases[] = {
      {"one sentence, one line", {"Report sent to the web"}, "VeskMonitoring: Report sent to the web\n"},
      {"a repeat right after is left out", {"A", "A", "A"}, "VeskMonitoring: A\n"},
      {"a sentence that comes back after another is printed again",
       {"A", "B", "A"},
       "VeskMonitoring: A\nVeskMonitoring: B\nVeskMonitoring: A\n"},
  };
  for (const auto& c : cases) {
    // A new printer for each row, because a remembered line from the row before could suppress the
    // first sentence of this one.
    std::ostringstream out;
    StatusPrinter printer(out);
    for (const auto& sentence : c.sentences) printer.print(sentence);
    EXPECT_EQ(out.str(), c.printed) << c.why;
  }
}

TEST(StatusPrinterTest, PrintsTheErrorAndWebSentencesWhenTheyChange) {
  struct Step {
    std::optional<std::string> errorMessage;
    std::optional<std::string> webStatus;
    std::string printed;  // by this step
  };
  const Step steps[] = {
      {std::nullopt, std::nullopt, ""},
      // the error first, then the web sentence, when both change at once
      {"Couldn’t generate a monitoring report", "Reports queued for retry",
       "VeskMonitoring: Couldn’t generate a monitoring report\nVeskMonitoring: Reports queued for retry\n"},
      {"Couldn’t generate a monitoring report", "Reports queued for retry", ""},
      // a cleared sentence prints nothing
      {std::nullopt, "Reports queued for retry", ""},
      {std::nullopt, "Report sent to the web", "VeskMonitoring: Report sent to the web\n"},
      // the same error coming back is a change
      {"Couldn’t generate a monitoring report", "Report sent to the web",
       "VeskMonitoring: Couldn’t generate a monitoring report\n"},
  };
  std::ostringstream out;
  // One printer serves all steps, so their order matters: each expectation depends on the state
  // left by the step before.
  StatusPrinter printer(out);
  for (const auto& step : steps) {
    // Empties the text only, not the printer's memory. The third step shows the difference: it
    // repeats both sentences of the second and must print nothing.
    out.str("");
    printer.printChanges(RunState{.errorMessage = step.errorMessage, .webStatus = step.webStatus});
    EXPECT_EQ(out.str(), step.printed) << step.webStatus.value_or("none");
  }
}

}  // namespace
}  // namespace vesk
