#include "agent/log_checks_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "agent/tool_paths.h"
#include "common/decimal.h"
#include "common/utf8.h"
#include "common/text.h"

namespace vesk {
namespace linux_logs {
namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equalsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

// The kernel's storage wordings each hold one word with an "o" in it, known
// by what precedes it: "I/O error", "media error", "medium error", "nvme
// timeout", "QID 5 timeout", "device not responding".
struct StorageWord {
  std::string_view word;
  std::size_t letterO;  // where the word's "o" is
  bool (*precededBy)(std::string_view head);
};

constexpr StorageWord kStorageWords[] = {
    {"error", 3,
     [](std::string_view head) {
       return endsWithIgnoringCase(head, "i/o ") || endsWithIgnoringCase(head, "media ") ||
              endsWithIgnoringCase(head, "medium ");
     }},
    // "nvme nvme0: I/O 12 QID 5 timeout, aborting", "I/O tag 7 (...) QID 0 timeout, reset controller"
    {"timeout", 4,
     [](std::string_view head) {
       return endsWithIgnoringCase(head, "nvme ") || containsIgnoringAsciiCase(head, "qid");
     }},
    {"responding", 4, [](std::string_view head) { return endsWithIgnoringCase(head, "device not "); }},
};

bool storageWordAround(std::string_view message, std::size_t o) {
  for (const auto& candidate : kStorageWords) {
    if (o < candidate.letterO) continue;
    const std::size_t start = o - candidate.letterO;
    if (start + candidate.word.size() > message.size()) continue;
    // The letter after the "o" rules out most words at once.
    if (lowerAscii(message[o + 1]) != candidate.word[candidate.letterO + 1]) continue;
    if (equalsIgnoringAsciiCase(message.substr(start, candidate.word.size()), candidate.word) &&
        candidate.precededBy(message.substr(0, start))) {
      return true;
    }
  }
  return false;
}

// Microseconds up to the end of year 9999, the last a log line can show;
// small enough that adding the boot time cannot overflow.
constexpr std::uint64_t kMaxLogMicros = 253'402'300'799'999'999;

std::optional<std::int64_t> logMicros(std::string_view digits) {
  const auto value = parseUnsignedDecimal(digits, kMaxLogMicros);
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// An array of byte values, as the journal prints a value that is not UTF-8.
std::optional<std::string> byteArray(const nlohmann::json& value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_number_unsigned() && !element.is_number_integer()) return std::nullopt;
    const auto byte = element.get<std::int64_t>();
    if (byte < 0 || byte > 255) return std::nullopt;
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

// A journal field's value as bytes: a string or an array of byte values; a
// field repeated in one entry is an array of such values, the first counts.
// Nothing deeper is ever printed, so nothing deeper is read.
std::optional<std::string> fieldBytes(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_array() || value.empty()) return std::nullopt;
  const auto& first = value.front();
  if (first.is_string()) return first.get<std::string>();
  if (first.is_array()) return first.empty() || first.front().is_array() ? std::nullopt : byteArray(first);
  return byteArray(value);
}

std::string textField(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return {};
  return fieldBytes(*found).value_or(std::string());
}

}  // namespace

std::vector<std::string> kernelJournalArguments() {
  return {"--since=-1h", "--output=json", "--all", "--quiet", "--no-pager", "_TRANSPORT=kernel"};
}

std::vector<std::string> clamavJournalArguments() {
  // Matches on one field are alternatives; "+" joins the unit matches as
  // further alternatives. The fields the journal sets itself come along to
  // judge who wrote each entry.
  return {"--since=-30d",
          "--output=json",
          "--output-fields=MESSAGE,SYSLOG_IDENTIFIER,_COMM,_PID,_EXE,_SYSTEMD_UNIT",
          "--all",
          "--quiet",
          "--no-pager",
          "SYSLOG_IDENTIFIER=clamd",
          "SYSLOG_IDENTIFIER=clamonacc",
          "+",
          "_SYSTEMD_UNIT=clamav-daemon.service",
          "+",
          "_SYSTEMD_UNIT=clamav-clamonacc.service"};
}

bool isStorageErrorMessage(std::string_view message) {
  // Every kernel record passes through here: memchr finds the few o's
  // instead of one case-blind search per wording over every byte.
  const char* const begin = message.data();
  const char* const end = begin + message.size();
  for (const char o : {'o', 'O'}) {
    for (const char* at = begin; at != end; ++at) {
      at = static_cast<const char*>(std::memchr(at, o, static_cast<std::size_t>(end - at)));
      if (at == nullptr) break;
      if (storageWordAround(message, static_cast<std::size_t>(at - begin))) return true;
    }
  }
  return false;
}

bool isClamavDetection(std::string_view message) {
  while (!message.empty() && (message.back() == ' ' || message.back() == '\t' || message.back() == '\r' ||
                              message.back() == '\n')) {
    message.remove_suffix(1);
  }
  static constexpr std::string_view found = " FOUND";
  return message.size() > found.size() && message.substr(message.size() - found.size()) == found;
}

bool isTrustedClamavEntry(const JournalEntry& entry) {
  static constexpr std::string_view units[] = {"clamav-daemon.service", "clamav-clamonacc.service"};
  static constexpr std::string_view programs[] = {tools::kClamd, tools::kClamonacc};
  for (const auto unit : units) {
    if (entry.unit == unit) return true;
  }
  for (const auto program : programs) {
    if (entry.executable == program) return true;
  }
  return false;
}

bool renderLogLine(std::int64_t wallMicros, std::string_view identifier, std::string_view pid,
                   std::string_view message, std::string& out) {
  using namespace std::chrono;
  if (wallMicros < 0) return false;
  const sys_time<microseconds> instant{microseconds{wallMicros}};
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  if (static_cast<int>(date.year()) > 9999) return false;
  const hh_mm_ss clock{instant - day};
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02u %02d:%02d:%02d.%06lld+0000 ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<long long>(clock.subseconds().count()));
  out.assign(stamp);
  out.append(identifier.empty() ? std::string_view("kernel") : identifier);
  if (!pid.empty()) out.append("[").append(pid).append("]");
  out.append(": ");
  const std::size_t messageStart = out.size();
  out.append(message);
  // One entry, one line: a message holding line breaks would split it.
  for (std::size_t i = messageStart; i < out.size(); ++i) {
    if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
  }
  if (!isValidUtf8(out)) out = sanitizeUtf8(out);
  return true;
}

std::optional<JournalEntry> parseJournalEntry(std::string_view line) {
  const nlohmann::json object = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  JournalEntry entry;
  const auto realtime = logMicros(textField(object, "__REALTIME_TIMESTAMP"));
  const auto message = object.find("MESSAGE");
  if (!realtime || message == object.end()) return std::nullopt;
  auto bytes = fieldBytes(*message);
  if (!bytes) return std::nullopt;
  entry.realtimeMicros = *realtime;
  entry.message = std::move(*bytes);
  entry.identifier = textField(object, "SYSLOG_IDENTIFIER");
  if (entry.identifier.empty()) entry.identifier = textField(object, "_COMM");
  entry.pid = textField(object, "_PID");
  entry.executable = textField(object, "_EXE");
  entry.unit = textField(object, "_SYSTEMD_UNIT");
  if (!parseUnsignedDecimal(entry.pid, std::numeric_limits<std::int32_t>::max())) entry.pid.clear();
  return entry;
}

std::optional<KmsgRecord> parseKmsgRecord(std::string_view line) {
  const std::size_t semicolon = line.find(';');
  if (line.empty() || line.front() == ' ' || semicolon == std::string_view::npos) return std::nullopt;
  const std::string_view header = line.substr(0, semicolon);
  const std::size_t firstComma = header.find(',');
  if (firstComma == std::string_view::npos) return std::nullopt;
  const std::size_t secondComma = header.find(',', firstComma + 1);
  if (secondComma == std::string_view::npos) return std::nullopt;
  const std::size_t thirdComma = header.find(',', secondComma + 1);
  // The prefix is facility * 8 + level, the sequence a 64-bit counter.
  const auto prefix = parseUnsignedDecimal(header.substr(0, firstComma), std::numeric_limits<std::int32_t>::max());
  const auto sequence = parseUnsignedDecimal(header.substr(firstComma + 1, secondComma - firstComma - 1),
                                             std::numeric_limits<std::uint64_t>::max());
  const auto micros = logMicros(header.substr(secondComma + 1, thirdComma == std::string_view::npos
                                                                 ? std::string_view::npos
                                                                 : thirdComma - secondComma - 1));
  if (!prefix || !sequence || !micros) return std::nullopt;
  return KmsgRecord{static_cast<int>(*prefix / 8), *micros, line.substr(semicolon + 1)};
}

}  // namespace linux_logs

namespace {

using namespace linux_logs;

KernelClock realKernelClock() {
  // The ring buffer counts from boot on a clock that, like CLOCK_MONOTONIC,
  // stands still during suspend.
  timespec wall{}, monotonic{};
  ::clock_gettime(CLOCK_REALTIME, &wall);
  ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
  const auto micros = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
  };
  return KernelClock{micros(wall), micros(wall) - micros(monotonic)};
}

// A system journal (where kernel messages go) exists and we may read it.
// journalctl itself exits 0 with nothing when it finds no journal files.
bool systemJournalReadable(const Paths& paths) {
  for (const char* base : {"/var/log/journal", "/run/log/journal"}) {
    std::error_code error;
    for (std::filesystem::directory_iterator machine(paths.system(base), error), end; !error && machine != end;
         machine.increment(error)) {
      std::error_code inner;
      for (std::filesystem::directory_iterator file(machine->path(), inner), fileEnd; !inner && file != fileEnd;
           file.increment(inner)) {
        const std::string name = file->path().filename().string();
        const bool system = name == "system.journal" ||
                            (name.rfind("system@", 0) == 0 && name.find(".journal") != std::string::npos);
        if (system && ::access(file->path().c_str(), R_OK) == 0) return true;
      }
    }
  }
  return false;
}

class LinuxLogSource final : public LogSource {
 public:
  LinuxLogSource(const Paths& paths, ToolRunner& tools, KernelClockReader clock)
      : paths_(paths), tools_(tools), clock_(std::move(clock)) {}

  bool storageErrorLines(const ToolLineHandler& onLine) override {
    if (systemJournalReadable(paths_)) {
      return journalLines(kernelJournalArguments(), onLine, [](const JournalEntry& entry) {
        return isStorageErrorMessage(entry.message);
      });
    }
    return kmsgLines(onLine);
  }

  bool malwareLines(const ToolLineHandler& onLine) override {
    if (!clamavInstalled() || !systemJournalReadable(paths_)) return false;
    return journalLines(clamavJournalArguments(), onLine, [](const JournalEntry& entry) {
      return isClamavDetection(entry.message) && isTrustedClamavEntry(entry);
    }, "malware detected: ");
  }

  MalwareWording malwareWording() const override { return {"ClamAV", "machine"}; }

 private:
  bool clamavInstalled() const {
    for (const auto tool : {tools::kClamd, tools::kClamscan, tools::kClamonacc}) {
      if (::access(paths_.tool(tool).c_str(), X_OK) == 0) return true;
    }
    return false;
  }

  template <typename Keep>
  bool journalLines(const std::vector<std::string>& arguments, const ToolLineHandler& onLine, Keep keep,
                    std::string_view messagePrefix = {}) {
    std::string rendered;
    std::string message;
    const ToolStatus status =
        tools_.runLines(paths_.tool(tools::kJournalctl).string(), arguments, [&](std::string_view line) {
          const auto entry = parseJournalEntry(line);
          if (!entry || !keep(*entry)) return;
          message.assign(messagePrefix).append(entry->message);
          if (renderLogLine(entry->realtimeMicros, entry->identifier, entry->pid, message, rendered)) {
            onLine(rendered);
          }
        });
    return status.launched && status.exitStatus == 0;
  }

  // The kernel's own records in the ring buffer, from the last hour. Each
  // read of /dev/kmsg returns one record; a plain file (tests) returns
  // chunks, so lines are cut out of whatever arrives.
  bool kmsgLines(const ToolLineHandler& onLine) {
    const int fd = ::open(paths_.system("/dev/kmsg").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const KernelClock clock = clock_();
    const std::int64_t since = clock.nowMicros - std::int64_t{3600} * 1000000;
    std::string pending, rendered;
    const auto handle = [&](std::string_view line) {
      // Nearly every record is no storage error: its text is judged before
      // its header is parsed.
      const std::size_t semicolon = line.find(';');
      if (semicolon == std::string_view::npos || !isStorageErrorMessage(line.substr(semicolon + 1))) return;
      const auto record = parseKmsgRecord(line);
      if (!record || record->facility != 0) return;
      const std::int64_t wall = clock.bootMicros + record->monotonicMicros;
      if (wall < since) return;
      if (renderLogLine(wall, "kernel", {}, record->message, rendered)) onLine(rendered);
    };
    bool ok = true;
    char buffer[16 * 1024];
    for (;;) {
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count == 0) break;
      if (count < 0) {
        if (errno == EINTR || errno == EPIPE) continue;  // EPIPE: records overwritten while we read
        if (errno != EAGAIN) ok = false;                 // EAGAIN: nothing more for now
        break;
      }
      pending.append(buffer, static_cast<std::size_t>(count));
      std::size_t start = 0;
      for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        handle(std::string_view(pending).substr(start, end - start));
      }
      pending.erase(0, start);
    }
    if (!pending.empty()) handle(pending);
    ::close(fd);
    return ok;
  }

  Paths paths_;
  ToolRunner& tools_;
  KernelClockReader clock_;
};

}  // namespace

std::unique_ptr<LogSource> makeLinuxLogSource(const Paths& paths, ToolRunner& tools) {
  return makeLinuxLogSource(paths, tools, realKernelClock);
}

std::unique_ptr<LogSource> makeLinuxLogSource(const Paths& paths, ToolRunner& tools, KernelClockReader clock) {
  return std::make_unique<LinuxLogSource>(paths, tools, std::move(clock));
}

}  // namespace vesk
