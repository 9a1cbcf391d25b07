#include "agent/log_checks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>

#include "agent/log_timestamp.h"
#include "common/decimal.h"
#include "common/digest.h"
#include "common/hex.h"
#include "common/report/record_list.h"
#include "common/utf8.h"
#include "common/text.h"

namespace vesk {
namespace {

constexpr std::size_t kSeenLimit = 1000;
constexpr std::size_t kPublishedEvents = 20;

// `lowered` (lower-case ASCII) at `pos`, comparing the line lower-cased.
bool matchesAt(std::string_view line, std::size_t pos, std::string_view lowered) {
  if (pos + lowered.size() > line.size()) return false;
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (lowerAscii(line[pos + i]) != lowered[i]) return false;
  }
  return true;
}

constexpr std::string_view kKeywords[] = {"detected", "remediat", "quarantin", "blocked"};
constexpr std::size_t kShortestKeyword = 7;  // "blocked"

// For every byte, where it stands in the keywords: (keyword, index) pairs,
// upper and lower case alike.
struct KeywordTable {
  struct Place {
    std::uint8_t keyword, index;
  };
  std::array<std::array<Place, 8>, 256> places{};
  std::array<std::uint8_t, 256> count{};

  KeywordTable() {
    for (std::size_t k = 0; k < std::size(kKeywords); ++k) {
      for (std::size_t j = 0; j < kKeywords[k].size(); ++j) {
        const auto lower = static_cast<unsigned char>(kKeywords[k][j]);
        for (const unsigned char c : {lower, static_cast<unsigned char>(lower - 'a' + 'A')}) {
          places[c][count[c]++] = Place{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(j)};
        }
      }
    }
  }
};

bool hasAsciiKeyword(std::string_view line) {
  // Every occurrence spans at least 7 bytes, so it covers one of the
  // positions 6, 13, 20, ...: only those are looked at, and each byte found
  // there is tried at every place it has in a keyword.
  static const KeywordTable table;
  for (std::size_t p = kShortestKeyword - 1; p < line.size(); p += kShortestKeyword) {
    const auto c = static_cast<unsigned char>(line[p]);
    for (std::uint8_t n = 0; n < table.count[c]; ++n) {
      const auto place = table.places[c][n];
      if (place.index > p) continue;
      if (matchesAt(line, p - place.index, kKeywords[place.keyword])) return true;
    }
  }
  return false;
}

using Digest = Sha256Digest;
using HexDigest = std::array<char, 64>;

HexDigest hexOf(const Digest& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  HexDigest hex;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    hex[2 * i] = digits[digest[i] >> 4];
    hex[2 * i + 1] = digits[digest[i] & 0x0f];
  }
  return hex;
}

// The digest a text of 64 lower-case hexadecimal digits spells. Lower-case
// hexadecimal sorts like the bytes it spells, which lets digests be compared
// raw.
std::optional<Digest> digestOfHex(std::string_view text) {
  Digest digest;
  if (!decodeLowerHex(text, digest)) return std::nullopt;
  return digest;
}

// The last `kPublishedEvents` items handed to it, oldest first on request.
// Slots are reused, so a long run stops allocating once they have grown.
template <typename Item>
class LastItems {
 public:
  Item& next() {
    Item& slot = slots_[count_ % kPublishedEvents];
    ++count_;
    return slot;
  }
  std::size_t count() const { return count_; }
  template <typename Visit>
  void forEachOldestFirst(Visit visit) const {
    const std::size_t kept = count_ < kPublishedEvents ? count_ : kPublishedEvents;
    for (std::size_t i = count_ - kept; i < count_; ++i) visit(slots_[i % kPublishedEvents]);
  }

 private:
  std::array<Item, kPublishedEvents> slots_{};
  std::size_t count_ = 0;
};

using SeenSet = std::set<std::string, std::less<>>;

// The stored seen list, for asking whether a line's digest is in it. Entries
// that are not digests can never match one and are left out.
class StoredDigests {
 public:
  explicit StoredDigests(const std::vector<std::string>& stored) {
    for (const auto& entry : stored) {
      if (auto digest = digestOfHex(entry)) digests_.push_back(*digest);
    }
    std::sort(digests_.begin(), digests_.end());
  }
  bool contains(const Digest& digest) const { return std::binary_search(digests_.begin(), digests_.end(), digest); }

 private:
  std::vector<Digest> digests_;
};

// The greatest `kSeenLimit` texts of everything offered, which is what
// sorting the union and keeping its tail gives, without holding the union.
class GreatestSeen {
 public:
  explicit GreatestSeen(const std::vector<std::string>& stored) : kept_(stored.begin(), stored.end()) {
    settle();
  }
  void offer(const Digest& digest) {
    // Full and not above the smallest kept: it would be dropped at once (or
    // is that entry already). Decided on the raw bytes while the smallest
    // kept is a digest, the usual case, so most lines need no text at all.
    if (kept_.size() >= kSeenLimit && smallestIsDigest_ && digest <= smallest_) return;
    const HexDigest hex = hexOf(digest);
    const std::string_view text(hex.data(), hex.size());
    if (kept_.size() >= kSeenLimit && text <= *kept_.begin()) return;
    if (!kept_.emplace(text).second) return;
    settle();
  }
  std::vector<std::string> list() const { return {kept_.begin(), kept_.end()}; }

 private:
  void settle() {
    while (kept_.size() > kSeenLimit) kept_.erase(kept_.begin());
    const auto smallest = kept_.empty() ? std::nullopt : digestOfHex(*kept_.begin());
    smallestIsDigest_ = smallest.has_value();
    if (smallest) smallest_ = *smallest;
  }
  SeenSet kept_;
  bool smallestIsDigest_ = false;
  Digest smallest_{};
};

Check unknownCheck(std::string id, std::string summary) {
  return Check{std::move(id), kStatusUnknown, std::move(summary), {}};
}

}  // namespace

bool isLogEventLine(std::string_view line) {
  // ^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}
  if (line.size() < 19 || line[4] != '-' || line[7] != '-' || line[10] != ' ' || line[13] != ':' ||
      line[16] != ':') {
    return false;
  }
  static constexpr std::size_t digitsAt[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
  for (const std::size_t i : digitsAt) {
    if (!isAsciiDigit(line[i])) return false;
  }
  return true;
}

bool hasDetectionKeyword(std::string_view line) {
  if (hasAsciiKeyword(line)) return true;
  // Unicode lower-casing turns the Kelvin sign into an ASCII "k" ("BLOCKED"
  // spelt with it still reads "blocked"); no other character lower-cases
  // into the letters of these words.
  static constexpr std::string_view kelvin = "\xE2\x84\xAA";
  if (line.find(kelvin) == std::string_view::npos) return false;
  std::string folded;
  folded.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    if (line.compare(i, kelvin.size(), kelvin) == 0) {
      folded += 'k';
      i += kelvin.size();
    } else {
      folded += line[i++];
    }
  }
  return hasAsciiKeyword(folded);
}

std::string_view validUtf8Line(std::string_view line, std::string& scratch) {
  // A multi-byte sequence is made of bytes from 0x80 up only, and ASCII never
  // occurs inside one: the line is valid exactly when every run of such
  // bytes is. Runs are short, so ASCII is skipped a word at a time and only
  // the runs are checked.
  const std::size_t size = line.size();
  std::size_t i = 0;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (;;) {
    // Four words per step while they are all ASCII, then one at a time.
    while (i + 32 <= size) {
      std::uint64_t words[4];
      std::memcpy(words, line.data() + i, sizeof words);
      if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0) break;
      i += 32;
    }
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, line.data() + i, sizeof word);
      if ((word & kHighBits) != 0) break;
      i += 8;
    }
    while (i < size && static_cast<unsigned char>(line[i]) < 0x80) ++i;
    if (i == size) return line;
    std::size_t end = i + 1;
    while (end < size && static_cast<unsigned char>(line[end]) >= 0x80) ++end;
    if (!isValidUtf8(line.substr(i, end - i))) break;
    i = end;
  }
  scratch = sanitizeUtf8(line);
  return scratch;
}

bool streamToolLines(ToolRunner& runner, const std::string& executable,
                     const std::vector<std::string>& arguments, const ToolLineHandler& onLine) {
  std::string scratch;
  const ToolStatus status = runner.runLines(executable, arguments, [&](std::string_view line) {
    if (!line.empty()) onLine(validUtf8Line(line, scratch));
  });
  return status.launched && status.exitStatus == 0;
}

Check storageIOErrorsCheck(LogSource& source, StateStore& state) {
  const std::vector<std::string> storedList = state.readStrings(kDiskIOSeenKey);
  const StoredDigests stored(storedList);
  GreatestSeen seen(storedList);
  LastItems<std::string> newLines;
  std::size_t observed = 0;
  bool hashed = true;

  // Only a tentative result until the query reports success.
  const bool succeeded = source.storageErrorLines([&](std::string_view line) {
    if (!isLogEventLine(line)) return;
    ++observed;
    Digest digest;
    if (!sha256Digest(line, digest)) {
      hashed = false;
      return;
    }
    if (!stored.contains(digest)) newLines.next().assign(line);
    seen.offer(digest);
  });
  // A digest that could not be made would make every line look new and
  // the seen list incomplete: treat it as unusable output.
  if (!succeeded || !hashed) return unknownCheck("storage.io_errors", "Storage error logs are unavailable");

  state.writeStrings(kDiskIOSeenKey, seen.list());

  std::vector<Record> events;
  newLines.forEachOldestFirst([&](const std::string& line) {
    if (auto occurredAt = logTimestamp(line)) {
      events.push_back(Record{{"eventId", eventIdFor(line)}, {"occurredAt", std::move(*occurredAt)}});
    }
  });

  const std::size_t newCount = newLines.count();
  Check check;
  check.id = "storage.io_errors";
  check.metrics = {{"observedEvents", std::to_string(observed)},
                   {"newEvents", std::to_string(newCount)},
                   {"windowMinutes", "60"},
                   {"events", encodeRecordList(events)}};
  if (newCount > 0) {
    check.status = kStatusError;
    check.summary = std::to_string(newCount) + " new storage I/O error log event(s) in the last hour";
  } else {
    check.status = kStatusOk;
    check.summary = "No new storage I/O errors in the last hour";
  }
  return check;
}

Check xprotectCheck(LogSource& source) {
  // Every line may be a detection, and only the last few are published:
  // a detection's stamp is only checked here, its identifier and UTC time
  // are made for the kept lines at the end.
  LastItems<std::string> detections;

  const bool succeeded = source.malwareLines([&](std::string_view line) {
    if (!hasDetectionKeyword(line) || !hasLogTimestamp(line)) return;
    detections.next().assign(line);
  });
  const MalwareWording wording = source.malwareWording();
  if (!succeeded) return unknownCheck("security.xprotect", wording.scanner + " detection logs are unavailable");

  std::vector<Record> events;
  detections.forEachOldestFirst([&](const std::string& line) {
    if (auto occurredAt = logTimestamp(line)) {
      events.push_back(Record{{"eventId", eventIdFor(line)}, {"occurredAt", std::move(*occurredAt)}});
    }
  });

  Check check;
  check.id = "security.xprotect";
  check.metrics = {{"windowDays", "30"},
                   {"detections", std::to_string(detections.count())},
                   {"events", encodeRecordList(events)}};
  if (detections.count() > 0) {
    check.status = kStatusError;
    check.summary = wording.scanner + " malware detection event(s) found in available logs; review the " +
                    wording.machine;
  } else {
    check.status = kStatusOk;
    check.summary = "No " + wording.scanner +
                    " malware detections found in available logs (this is not a full malware scan)";
  }
  return check;
}

}  // namespace vesk
