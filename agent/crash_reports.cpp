#include "agent/crash_reports.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

#include "agent/log_timestamp.h"
#include "common/iso8601.h"
#include "common/report/record_list.h"
#include "common/utf8.h"

namespace vesk {
namespace {

using Time = std::chrono::system_clock::time_point;

constexpr std::chrono::seconds kPanicWindow{2'592'000};  // 30 days
constexpr std::chrono::seconds kCrashWindow{86'400};     // 24 hours
constexpr std::size_t kPanicEventLimit = 10;
constexpr std::size_t kPanicSeenLimit = 500;
constexpr std::size_t kCrashedAppLimit = 20;

// ---- UTF-8 code points -------------------------------------------------

// Decodes the code point at `i` of valid UTF-8 and advances `i`.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (i + length > text.size()) length = 1;  // cannot happen with valid input
  char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += length;
  return cp;
}

struct Range {
  char32_t first, last;
};

// Characters that never start a user-perceived character of their own:
// combining marks (nonspacing, spacing and enclosing) of the common scripts,
// Hangul vowel and final jamo, ZWNJ, variation selectors, emoji modifiers
// and tag characters.
constexpr Range kExtenders[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},
    {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3}, {0x07FD, 0x07FD}, {0x0816, 0x0819},
    {0x081B, 0x0823}, {0x0825, 0x0827}, {0x0829, 0x082D}, {0x0859, 0x085B}, {0x0898, 0x089F},
    {0x08CA, 0x08E1}, {0x08E3, 0x0903}, {0x093A, 0x093C}, {0x093E, 0x094F}, {0x0951, 0x0957},
    {0x0962, 0x0963}, {0x0981, 0x0983}, {0x09BC, 0x09BC}, {0x09BE, 0x09C4}, {0x09C7, 0x09C8},
    {0x09CB, 0x09CD}, {0x09D7, 0x09D7}, {0x09E2, 0x09E3}, {0x09FE, 0x09FE}, {0x0A01, 0x0A03},
    {0x0A3C, 0x0A3C}, {0x0A3E, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D}, {0x0A51, 0x0A51},
    {0x0A70, 0x0A71}, {0x0A75, 0x0A75}, {0x0A81, 0x0A83}, {0x0ABC, 0x0ABC}, {0x0ABE, 0x0AC5},
    {0x0AC7, 0x0AC9}, {0x0ACB, 0x0ACD}, {0x0AE2, 0x0AE3}, {0x0AFA, 0x0AFF}, {0x0B01, 0x0B03},
    {0x0B3C, 0x0B3C}, {0x0B3E, 0x0B44}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4D}, {0x0B55, 0x0B57},
    {0x0B62, 0x0B63}, {0x0B82, 0x0B82}, {0x0BBE, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCD},
    {0x0BD7, 0x0BD7}, {0x0C00, 0x0C04}, {0x0C3C, 0x0C3C}, {0x0C3E, 0x0C44}, {0x0C46, 0x0C48},
    {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56}, {0x0C62, 0x0C63}, {0x0C81, 0x0C83}, {0x0CBC, 0x0CBC},
    {0x0CBE, 0x0CC4}, {0x0CC6, 0x0CC8}, {0x0CCA, 0x0CCD}, {0x0CD5, 0x0CD6}, {0x0CE2, 0x0CE3},
    {0x0D00, 0x0D03}, {0x0D3B, 0x0D3C}, {0x0D3E, 0x0D44}, {0x0D46, 0x0D48}, {0x0D4A, 0x0D4D},
    {0x0D57, 0x0D57}, {0x0D62, 0x0D63}, {0x0D81, 0x0D83}, {0x0DCA, 0x0DCA}, {0x0DCF, 0x0DD4},
    {0x0DD6, 0x0DD6}, {0x0DD8, 0x0DDF}, {0x0DF2, 0x0DF3}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
    {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC}, {0x0EC8, 0x0ECE}, {0x0F18, 0x0F19},
    {0x0F35, 0x0F35}, {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F3E, 0x0F3F}, {0x0F71, 0x0F84},
    {0x0F86, 0x0F87}, {0x0F8D, 0x0F97}, {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102B, 0x103E},
    {0x1056, 0x1059}, {0x105E, 0x1060}, {0x1062, 0x1064}, {0x1067, 0x106D}, {0x1071, 0x1074},
    {0x1082, 0x108D}, {0x108F, 0x108F}, {0x109A, 0x109D}, {0x1160, 0x11FF}, {0x135D, 0x135F},
    {0x1712, 0x1715}, {0x1732, 0x1734}, {0x1752, 0x1753}, {0x1772, 0x1773}, {0x17B4, 0x17D3},
    {0x17DD, 0x17DD}, {0x180B, 0x180D}, {0x180F, 0x180F}, {0x1885, 0x1886}, {0x18A9, 0x18A9},
    {0x1920, 0x192B}, {0x1930, 0x193B}, {0x1A17, 0x1A1B}, {0x1A55, 0x1A7F}, {0x1AB0, 0x1ACE},
    {0x1B00, 0x1B04}, {0x1B34, 0x1B44}, {0x1B6B, 0x1B73}, {0x1B80, 0x1B82}, {0x1BA1, 0x1BAD},
    {0x1BE6, 0x1BF3}, {0x1C24, 0x1C37}, {0x1CD0, 0x1CD2}, {0x1CD4, 0x1CE8}, {0x1CED, 0x1CED},
    {0x1CF4, 0x1CF4}, {0x1CF7, 0x1CF9}, {0x1DC0, 0x1DFF}, {0x200C, 0x200C}, {0x20D0, 0x20F0},
    {0x2CEF, 0x2CF1}, {0x2D7F, 0x2D7F}, {0x2DE0, 0x2DFF}, {0x302A, 0x302F}, {0x3099, 0x309A},
    {0xA66F, 0xA672}, {0xA674, 0xA67D}, {0xA69E, 0xA69F}, {0xA6F0, 0xA6F1}, {0xA802, 0xA802},
    {0xA806, 0xA806}, {0xA80B, 0xA80B}, {0xA823, 0xA827}, {0xA82C, 0xA82C}, {0xA880, 0xA881},
    {0xA8B4, 0xA8C5}, {0xA8E0, 0xA8F1}, {0xA8FF, 0xA8FF}, {0xA926, 0xA92D}, {0xA947, 0xA953},
    {0xA980, 0xA983}, {0xA9B3, 0xA9C0}, {0xA9E5, 0xA9E5}, {0xAA29, 0xAA36}, {0xAA43, 0xAA43},
    {0xAA4C, 0xAA4D}, {0xAA7B, 0xAA7D}, {0xAAB0, 0xAAB0}, {0xAAB2, 0xAAB4}, {0xAAB7, 0xAAB8},
    {0xAABE, 0xAABF}, {0xAAC1, 0xAAC1}, {0xAAEB, 0xAAEF}, {0xAAF5, 0xAAF6}, {0xABE3, 0xABEA},
    {0xABEC, 0xABED}, {0xD7B0, 0xD7FF}, {0xFB1E, 0xFB1E}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFF9E, 0xFF9F}, {0x101FD, 0x101FD}, {0x102E0, 0x102E0}, {0x10376, 0x1037A}, {0x10A01, 0x10A0F},
    {0x10A38, 0x10A3F}, {0x10AE5, 0x10AE6}, {0x10D24, 0x10D27}, {0x10EAB, 0x10EAC}, {0x10F46, 0x10F50},
    {0x11000, 0x11002}, {0x11038, 0x11046}, {0x1107F, 0x11082}, {0x110B0, 0x110BA}, {0x11100, 0x11102},
    {0x11127, 0x11134}, {0x1D165, 0x1D169}, {0x1D16D, 0x1D172}, {0x1D17B, 0x1D182}, {0x1D185, 0x1D18B},
    {0x1D1AA, 0x1D1AD}, {0x1E000, 0x1E02A}, {0x1E130, 0x1E136}, {0x1E2EC, 0x1E2EF}, {0x1E8D0, 0x1E8D6},
    {0x1E944, 0x1E94A}, {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

bool isExtender(char32_t cp) {
  const auto it = std::upper_bound(std::begin(kExtenders), std::end(kExtenders), cp,
                                   [](char32_t value, const Range& range) { return value < range.first; });
  return it != std::begin(kExtenders) && cp <= std::prev(it)->last;
}

constexpr char32_t kZeroWidthJoiner = 0x200D;

bool isRegionalIndicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029; }

bool isUnicodeWhitespace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Lower case for grouping: ASCII plus the Latin-1, Greek and Cyrillic
// capitals, enough for application names and bundle identifiers.
std::string lowerCased(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t start = i;
    char32_t cp = nextCodePoint(utf8, i);
    char32_t lower = cp;
    if (cp >= 'A' && cp <= 'Z') lower = cp + 32;
    else if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) || (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) ||
             (cp >= 0x410 && cp <= 0x42F))
      lower = cp + 32;
    else if (cp >= 0x400 && cp <= 0x40F)
      lower = cp + 80;
    if (lower == cp) {
      out.append(utf8.substr(start, i - start));
      continue;
    }
    // All the mapped characters stay in one- or two-byte UTF-8.
    if (lower < 0x80) {
      out += static_cast<char>(lower);
    } else {
      out += static_cast<char>(0xC0 | (lower >> 6));
      out += static_cast<char>(0x80 | (lower & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string_view trimUnicodeWhitespace(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    std::size_t next = begin;
    if (!isUnicodeWhitespace(nextCodePoint(utf8, next))) break;
    begin = next;
  }
  std::size_t end = begin;
  std::size_t i = begin;
  while (i < utf8.size()) {
    if (!isUnicodeWhitespace(nextCodePoint(utf8, i))) end = i;
  }
  return utf8.substr(begin, end - begin);
}

std::string truncateGraphemes(std::string_view utf8, std::size_t maxCharacters) {
  const std::string text = sanitizeUtf8(utf8);
  std::size_t clusters = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t base = nextCodePoint(text, i);
    if (base == '\r' && i < text.size() && text[i] == '\n') ++i;
    if (!isControl(base)) {
      bool joinNext = false;
      int regionalIndicators = isRegionalIndicator(base) ? 1 : 0;
      while (i < text.size()) {
        std::size_t next = i;
        const char32_t cp = nextCodePoint(text, next);
        if (joinNext && !isControl(cp)) {
          joinNext = false;
        } else if (cp == kZeroWidthJoiner) {
          joinNext = true;
        } else if (isExtender(cp)) {
        } else if (regionalIndicators == 1 && isRegionalIndicator(cp)) {
          regionalIndicators = 2;
        } else {
          break;
        }
        i = next;
      }
    }
    if (++clusters > maxCharacters) return text.substr(0, start);
  }
  return text;
}

CrashReport makeCrashReport(std::optional<std::string_view> name, std::optional<std::string_view> bundleID,
                            Time date) {
  const std::string validName = sanitizeUtf8(name.value_or("Unknown app"));
  const std::string validID = sanitizeUtf8(bundleID.value_or(""));
  return CrashReport{truncateGraphemes(trimUnicodeWhitespace(validName), kCrashNameLimit),
                     truncateGraphemes(trimUnicodeWhitespace(validID), kCrashBundleIDLimit), date};
}

Check kernelPanicCheck(CrashReportSource& source, StateStore& state, const Clock& clock) {
  PanicFacts facts = source.panicReports();
  auto& entries = facts.entries;
  std::stable_sort(entries.begin(), entries.end(),
                   [](const PanicEntry& a, const PanicEntry& b) { return a.modifiedAt < b.modifiedAt; });

  const auto stored = state.readStrings(kKernelPanicSeenKey);
  const std::set<std::string> seen(stored.begin(), stored.end());
  const bool initialScanDone = state.readBool(kKernelPanicInitialScanDoneKey);
  const Time cutoff = clock.now() - kPanicWindow;

  std::vector<const PanicEntry*> fresh;
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    names.push_back(entry.name);
    if (!seen.contains(entry.name) && (initialScanDone || entry.modifiedAt >= cutoff)) fresh.push_back(&entry);
  }
  updateSeenList(state, kKernelPanicSeenKey, names, kPanicSeenLimit);
  state.writeBool(kKernelPanicInitialScanDoneKey, true);

  Check check{"system.kernel_panic", kStatusOk, "", {{"count", std::to_string(entries.size())}}};
  if (entries.empty()) {
    if (facts.anyFolderReadable) {
      check.summary = "No kernel panic reports detected";
    } else {
      check.status = kStatusUnknown;
      check.summary = "Kernel panic reports are unavailable";
    }
    return check;
  }

  check.metrics["latestOccurredAt"] = formatUtcSeconds(entries.back().modifiedAt);
  std::vector<Record> events;
  const std::size_t first = fresh.size() > kPanicEventLimit ? fresh.size() - kPanicEventLimit : 0;
  for (std::size_t k = first; k < fresh.size(); ++k) {
    events.push_back(
        {{"eventId", eventIdFor(fresh[k]->name)}, {"occurredAt", formatUtcSeconds(fresh[k]->modifiedAt)}});
  }
  check.metrics["events"] = encodeRecordList(events);
  if (fresh.empty()) {
    check.summary = "No new kernel panics since the previous check";
  } else {
    check.status = kStatusError;
    check.metrics["newCount"] = std::to_string(fresh.size());
    check.summary = std::to_string(fresh.size()) + " new kernel panic report(s) detected";
  }
  return check;
}

Check appCrashesCheck(CrashReportSource& source, const Clock& clock) {
  const Time cutoff = clock.now() - kCrashWindow;
  const auto found = source.crashReports(cutoff);
  if (!found) return Check{"applications.crashes", kStatusUnknown, "Application crash reports are unavailable", {}};

  struct Group {
    const CrashReport* latest = nullptr;
    std::size_t count = 0;
  };
  std::vector<Group> groups;
  std::map<std::string, std::size_t> groupOfKey;
  std::size_t qualifying = 0;
  for (const auto& report : *found) {
    if (report.date < cutoff) continue;
    ++qualifying;
    const std::string key = lowerCased(report.bundleID.empty() ? report.name : report.bundleID);
    const auto [it, added] = groupOfKey.try_emplace(key, groups.size());
    if (added) groups.push_back({});
    Group& group = groups[it->second];
    ++group.count;
    if (!group.latest || report.date > group.latest->date) group.latest = &report;
  }

  // Highest count first; equal counts keep the order their groups were met.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.count > b.count; });
  const auto repeated = std::count_if(groups.begin(), groups.end(), [](const Group& g) { return g.count >= 2; });

  std::vector<Record> records;
  for (std::size_t k = 0; k < groups.size() && k < kCrashedAppLimit; ++k) {
    const CrashReport& latest = *groups[k].latest;
    records.push_back({{"name", latest.name},
                       {"bundleID", latest.bundleID},
                       {"count", std::to_string(groups[k].count)},
                       {"latestOccurredAt", formatUtcSeconds(latest.date)}});
  }

  Check check{"applications.crashes", kStatusOk, "No app crashed multiple times in the last 24 hours",
              {{"windowHours", "24"},
               {"crashReports", std::to_string(qualifying)},
               {"affectedApps", std::to_string(groups.size())},
               {"repeatedApps", std::to_string(repeated)},
               {"crashedApps", encodeRecordList(records)}}};
  if (repeated > 0) {
    check.status = kStatusWarning;
    check.summary = std::to_string(repeated) + " app(s) crashed multiple times in the last 24 hours";
  }
  return check;
}

}  // namespace vesk
