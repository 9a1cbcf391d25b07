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
