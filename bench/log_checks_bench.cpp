// Feeds 1 GiB of compact-style system-log lines through the storage I/O
// error and XProtect checks and compares them with `grep -c malware` over the
// same file. The lines come from a stand-in /usr/bin/log (a script that cats
// the file), so the checks run their real path: the macOS source, the
// streaming command runner and the shared logic, with fresh state.
//
// Prints, per check, the wall time, the agent's CPU time and its peak
// resident memory, against the targets: peak RSS <= 64 MiB and processing
// time <= 3x grep's. Time is judged on CPU time (the agent process against
// the grep process; the stand-in cat's share is not the agent's), which
// other work on the machine disturbs far less than wall time; both printed.
//
// Usage: log_checks_bench [size-in-MiB [storage|xprotect]]
//        (default 1024 MiB, both checks)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/log_checks.h"
#include "agent/log_checks_macos.h"
#include "agent/paths.h"
#include "agent/state_store.h"
#include "agent/tool_paths.h"
#include "agent/tool_runner.h"

extern char** environ;

namespace {

constexpr double kRssTargetMiB = 64.0;
constexpr double kTimeTargetRatio = 3.0;

// Message bodies of a busy Mac's log; a few match the storage predicate's
// phrases or XProtect's words, as a real query's output would.
struct Template {
  const char* type;
  const char* process;
  const char* text;
};
const Template kCommon[] = {
    {"Df", "kernel[0:1a2b]", "(AppleSystemPolicy) ASP: Security policy would not allow process: 4512, /private/var/folders/xy/T/AppTranslocation/6F1B/d/Tool"},
    {"Df", "WindowServer[151:2f3c1]", "[com.apple.SkyLight:default] <private> window 0x4a2 ordered in, level 0, space 3"},
    {"E ", "mds_stores[412:9c1d]", "[com.apple.spotlight.index:Index] journal replay for store 0x7fb2c8 took 0.021s"},
    {"Df", "syspolicyd[231:f5af5c]", "[com.apple.syspolicy.exec:default] GK evaluateScanResult: 0, PST: (path: 5b7f835f7c58f0fa), (team: (null))"},
    {"I ", "com.apple.WebKit.Networking[8888:abcdef]", "[com.apple.network:connection] nw_connection_report_state_with_handler_on_nw_queue [C42] reporting state ready"},
    {"Db", "runningboardd[140:7f2]", "[com.apple.runningboard:assertion] Acquiring assertion targeting [app<application.com.apple.Safari.1>:611]"},
    {"Df", "bluetoothd[98:3d1]", "[com.apple.bluetooth:Server.LE] Device found: name \xe2\x80\x9c" "Caf\xc3\xa9 Speaker\xe2\x80\x9d rssi -71"},
    {"E ", "XprotectService[12243:1b26d23]", "[com.apple.xprotect:xprotect] File /Applications/Chord.app/Contents/MacOS/chord failed on rPathCmd /usr/local/lib/libbun.dylib (rpath resolved to: (path not found))"},
};
const Template kStorage[] = {
    {"E ", "kernel[0:89ab]", "(apfs) disk3s1: I/O error reading block 0x12345, media error"},
    {"Df", "diskarbitrationd[88:77a]", "[com.apple.DiskArbitration.diskarbitrationd:default] disk4 device not responding"},
};
const Template kXProtect[] = {
    {"Df", "XProtectRemediatorAdload[20250:3e3aa4]", "[com.apple.XProtectFramework.PluginAPI:XPEvent.structured] malware Adload detected and remediated"},
    {"Df", "XProtect[901:12]", "[com.apple.xprotect:xprotect] malware scan finished, nothing to report"},
};

// Writes `bytes` of log lines: the column header, then lines one millisecond
// apart, every 5000th from the storage or XProtect sets, every 97th followed
// by an indented continuation line as multi-line messages print.
bool writeLog(const std::string& file, std::size_t bytes) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  std::vector<char> buffer(1 << 20);
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  std::size_t written = static_cast<std::size_t>(std::fprintf(out, "Timestamp               Ty Process[PID:TID]\n"));
  long long millis = 0;
  char line[512];
  for (std::size_t n = 0; written < bytes; ++n, ++millis) {
    const Template* t = &kCommon[n % (sizeof kCommon / sizeof kCommon[0])];
    if (n % 5000 == 1234) t = &kStorage[(n / 5000) % 2];
    if (n % 5000 == 3456) t = &kXProtect[(n / 5000) % 2];
    const long long seconds = millis / 1000;
    const int length = std::snprintf(line, sizeof line, "2024-05-%02lld %02lld:%02lld:%02lld.%03lld %s %s %s #%zu\n",
                                     1 + (seconds / 86400) % 28, (seconds / 3600) % 24, (seconds / 60) % 60,
                                     seconds % 60, millis % 1000, t->type, t->process, t->text, n);
    std::fwrite(line, 1, static_cast<std::size_t>(length), out);
    written += static_cast<std::size_t>(length);
    if (n % 97 == 0) {
      static const char continuation[] = "\tlibinfo check path: <private>\n";
      std::fwrite(continuation, 1, sizeof continuation - 1, out);
      written += sizeof continuation - 1;
    }
  }
  return std::fclose(out) == 0;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// VmHWM of /proc/self/status in MiB; 0 when unreadable.
double peakRssMiB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmHWM:") {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// Starts a new peak-RSS measurement (Linux 4.0 and later).
bool resetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear);
}

struct Measurement {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  double peakMiB = 0;
};

template <typename Run>
Measurement measure(Run run) {
  resetPeakRss();
  const double cpuBefore = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  run();
  const auto end = std::chrono::steady_clock::now();
  return Measurement{std::chrono::duration<double>(end - start).count(), cpuSeconds() - cpuBefore, peakRssMiB()};
}

// `grep -c malware file`; wall time and grep's CPU. The count goes to a
// file: GNU grep stops at the first match when its output is /dev/null.
bool timeGrep(const std::string& file, const std::string& countFile, Measurement& result) {
  std::string grep = "/usr/bin/grep";
  if (access(grep.c_str(), X_OK) != 0) grep = "/bin/grep";
  std::string count = "-c", pattern = "malware", path = file;
  std::vector<char*> argv = {grep.data(), count.data(), pattern.data(), path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, countFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, grep.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return false;
  }
  const auto end = std::chrono::steady_clock::now();
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  result.wallSeconds = std::chrono::duration<double>(end - start).count();
  result.cpuSeconds = s(usage.ru_utime) + s(usage.ru_stime);
  // grep exits 1 when nothing matched; both are a completed run.
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

void printCheck(const char* name, const vesk::Check& check, const Measurement& m, const Measurement& grep) {
  const double ratio = m.cpuSeconds / grep.cpuSeconds;
  std::printf("%-18s status %-7s wall %6.3f s (%5.2fx grep)  cpu %6.3f s (%5.2fx grep, target <= %.0fx: %s)  "
              "peak RSS %6.1f MiB (target <= %.0f: %s)\n",
              name, check.status.c_str(), m.wallSeconds, m.wallSeconds / grep.wallSeconds, m.cpuSeconds, ratio,
              kTimeTargetRatio, ratio <= kTimeTargetRatio ? "ok" : "MISSED", m.peakMiB, kRssTargetMiB,
              m.peakMiB <= kRssTargetMiB ? "ok" : "MISSED");
  for (const auto& [key, value] : check.metrics) {
    if (key != "events") std::printf("%18s   %s = %s\n", "", key.c_str(), value.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::string only = argc > 2 ? argv[2] : "";
  const bool runStorage = only.empty() || only == "storage";
  const bool runXProtect = only.empty() || only == "xprotect";
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/vesk-log-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = pattern;
  const std::string logFile = (folder / "system.log").string();
  int exitCode = 0;

  std::printf("writing %zu MiB of compact log lines to %s\n", mebibytes, logFile.c_str());
  if (!writeLog(logFile, mebibytes << 20)) {
    std::fprintf(stderr, "cannot write the log file\n");
    std::filesystem::remove_all(folder);
    return 1;
  }

  // The stand-in log tool, where Paths puts /usr/bin/log.
  vesk::Paths paths;
  paths.toolRoot = folder / "tools";
  paths.user.agentState = folder / "state";
  std::filesystem::create_directories(paths.toolRoot / "usr/bin");
  {
    std::ofstream script(paths.tool(vesk::tools::kLog));
    script << "#!/bin/sh\nexec /bin/cat '" << logFile << "'\n";
  }
  std::filesystem::permissions(paths.tool(vesk::tools::kLog), std::filesystem::perms::owner_all);

  Measurement grep;
  const std::string countFile = (folder / "grep-count").string();
  timeGrep(logFile, countFile, grep);  // once to settle the page cache
  if (!timeGrep(logFile, countFile, grep)) {
    std::fprintf(stderr, "grep did not run\n");
    exitCode = 1;
  } else {
    vesk::PosixToolRunner runner;
    const auto source = vesk::makeMacosLogSource(paths, runner);
    vesk::FileStateStore state(paths.stateFile());
    std::printf("grep -c malware    wall %6.3f s  cpu %6.3f s\n", grep.wallSeconds, grep.cpuSeconds);
    bool met = true;
    const auto judge = [&](const char* name, const vesk::Check& check, const Measurement& m) {
      printCheck(name, check, m, grep);
      met = met && m.cpuSeconds <= kTimeTargetRatio * grep.cpuSeconds && m.peakMiB <= kRssTargetMiB;
    };
    vesk::Check check;
    if (runStorage) {
      const Measurement m = measure([&] { check = vesk::storageIOErrorsCheck(*source, state); });
      judge("storage.io_errors", check, m);
    }
    if (runXProtect) {
      const Measurement m = measure([&] { check = vesk::xprotectCheck(*source); });
      judge("security.xprotect", check, m);
    }
    std::printf("targets %s\n", met ? "met" : "MISSED");
    if (!met) exitCode = 2;
  }

  std::filesystem::remove_all(folder);
  return exitCode;
}
