/*
 * Gathers the text as separate lines and joins them once at the end. Each check contributes its
 * heading, its indented metrics and an empty line that keeps it apart from what follows. Names are
 * derived from check ids on the way, so the text needs no table of titles.
 */
#include "app/core/status_text.h"

#include <algorithm>
#include <vector>

#include "common/text.h"

namespace vesk {
namespace {

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Bytes outside a to z, including those of multi-byte characters, pass through.
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void appendCheck(std::vector<std::string>& lines, const Check& check) {
  lines.push_back(checkTitle(check));
  // std::map keeps its keys in plain byte order already.
  for (const auto& [key, value] : check.metrics) lines.push_back("    " + key + ": " + value);
  lines.emplace_back();
}

// Newlines go between entries only, yet an empty last entry still leaves one at the end: {"A", ""}
// gives "A\n". A report with checks but no closing sentence ends that way.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text.push_back('\n');
    text += lines[i];
  }
  return text;
}

}  // namespace

// Any character that is not white space uses up the word start, so "2X cpu-LOAD" becomes "2x
// Cpu-load".
std::string capitalizeWords(std::string_view text) {
  std::string out(text);
  bool wordStart = true;
  for (char& c : out) {
    if (isAsciiSpace(c)) {
      wordStart = true;
      continue;
    }
    c = wordStart ? upperAscii(c) : lowerAscii(c);
    wordStart = false;
  }
  return out;
}

// "disk_space" becomes "Disk Space"; the underscores must be replaced first, as only white space
// starts a new word.
std::string checkName(const Check& check) {
  std::string words = check.id;
  std::replace(words.begin(), words.end(), '_', ' ');
  return capitalizeWords(words);
}

std::string checkTitle(const Check& check) { return checkName(check) + " · " + check.summary; }

std::string composeStatusText(const std::optional<MonitoringReport>& report, const RunState& state,
                              const DateFormatter& formatDate) {
  std::vector<std::string> lines;
  if (report) {
    lines.push_back("Last checked " + formatDate(report->collectedAt));
    lines.emplace_back();
    for (const Check& check : report->checks) appendCheck(lines, check);
  } else {
    lines.emplace_back("No monitoring report yet");
  }
  if (state.webStatus) lines.push_back(*state.webStatus);
  if (state.errorMessage) lines.push_back(*state.errorMessage);
  return joinLines(lines);
}

}  // namespace vesk
