// Feeds compact-style system-log lines through the XProtect and storage I/O
// error checks and compares them with the same bytes piped into
// `grep -c malware`. The lines come from a stand-in /usr/bin/log (a script
// that cats the file), so the checks run their real path: the macOS source,
// the streaming command runner and the shared logic, with fresh state.
//
// Two logs of the same size: a typical one (one detection in a thousand
// lines, a storage error as often) and the worst case, where every line is a
// detection (XProtectRemediatorAdload's name holds "remediat"). Prints, per
// log and check, the wall time, the agent's CPU time and its peak resident
// memory, against the targets: peak RSS <= 64 MiB and the XProtect check's
// CPU time at most 1.5x grep's on the typical log, 3x on the worst case (the
// storage check, which hashes every line it is given, at most 3x). Time is judged on CPU
// time (the agent process against the grep process; the stand-in cat's
// share is not the agent's, nor is the cat feeding grep), which other work on
// the machine disturbs far less than wall time; both printed, the medians of
// three runs.
//
// Usage: log_checks_bench [size-in-MiB]   (default 256 MiB)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "bench/bench_support.h"

extern char** environ;

namespace {

constexpr double kRssTargetMiB = 64.0;
constexpr int kRuns = 3;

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
const Template kDetection[] = {
    {"Df", "XProtectRemediatorAdload[20250:3e3aa4]", "[com.apple.XProtectFramework.PluginAPI:XPEvent.structured] malware Adload detected and remediated"},
    {"Df", "XProtectRemediatorAdload[20250:3e3aa4]", "[com.apple.XProtectFramework.PluginAPI:XPEvent.structured] malware scan of /Users/ana/Library finished"},
};

struct LogShape {
  const char* name;
  // One line in `every` from the detection set, one from the storage set;
  // every = 1: each line a detection.
  std::size_t every;
  double timeTargetRatio;
};
const LogShape kShapes[] = {
    {"typical log (1 detection in 1000 lines)", 1000, 1.5},
    {"every line a detection", 1, 3.0},
};

// Writes `bytes` of log lines: the column header, then lines one millisecond
// apart, every 97th followed by an indented continuation line as multi-line
// messages print.
bool writeLog(const std::string& file, std::size_t bytes, const LogShape& shape) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  std::vector<char> buffer(1 << 20);
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  std::size_t written = static_cast<std::size_t>(std::fprintf(out, "Timestamp               Ty Process[PID:TID]\n"));
  long long millis = 0;
  char line[512];
  for (std::size_t n = 0; written < bytes; ++n, ++millis) {
    const Template* t = &kCommon[n % (sizeof kCommon / sizeof kCommon[0])];
    if (shape.every == 1) {
      t = &kDetection[n % 2];
    } else if (n % shape.every == shape.every / 3) {
      t = &kStorage[(n / shape.every) % 2];
    } else if (n % shape.every == 2 * shape.every / 3) {
      t = &kDetection[0];
    }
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

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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

pid_t spawn(std::vector<std::string> command, posix_spawn_file_actions_t& actions) {
  std::vector<char*> argv;
  for (auto& part : command) argv.push_back(part.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// `cat file | grep -c malware`: wall time and grep's CPU. The count goes
// to a file: GNU grep stops at the first match when its output is /dev/null.
bool timeGrep(const std::string& file, const std::string& countFile, Measurement& result) {
  const std::string grep = access("/usr/bin/grep", X_OK) == 0 ? "/usr/bin/grep" : "/bin/grep";
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return false;
  const auto start = std::chrono::steady_clock::now();
  posix_spawn_file_actions_t catActions, grepActions;
  posix_spawn_file_actions_init(&catActions);
  posix_spawn_file_actions_adddup2(&catActions, pipe[1], 1);
  const pid_t cat = spawn({"/bin/cat", file}, catActions);
  posix_spawn_file_actions_destroy(&catActions);
  posix_spawn_file_actions_init(&grepActions);
  posix_spawn_file_actions_adddup2(&grepActions, pipe[0], 0);
  posix_spawn_file_actions_addopen(&grepActions, 1, countFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t grepPid = spawn({grep, "-c", "malware"}, grepActions);
  posix_spawn_file_actions_destroy(&grepActions);
  close(pipe[0]);
  close(pipe[1]);
  int status = 0, catStatus = 0;
  rusage usage{};
  if (cat > 0) waitpid(cat, &catStatus, 0);
  if (grepPid < 0) return false;
  while (wait4(grepPid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return false;
  }
  const auto end = std::chrono::steady_clock::now();
  result.wallSeconds = std::chrono::duration<double>(end - start).count();
  result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  // grep exits 1 when nothing matched; both are a completed run.
  return cat > 0 && WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

Measurement medianOf(std::vector<Measurement> runs) {
  Measurement m;
  std::vector<double> wall, cpu, peak;
  for (const auto& run : runs) {
    wall.push_back(run.wallSeconds);
    cpu.push_back(run.cpuSeconds);
    peak.push_back(run.peakMiB);
  }
  return {vesk::bench::median(wall), vesk::bench::median(cpu), *std::max_element(peak.begin(), peak.end())};
}

bool printCheck(const char* name, const vesk::Check& check, const Measurement& m, const Measurement& grep,
                double targetRatio) {
  const double ratio = m.cpuSeconds / grep.cpuSeconds;
  const bool met = ratio <= targetRatio && m.peakMiB <= kRssTargetMiB;
  std::printf("  %-18s status %-7s wall %6.3f s (%5.2fx grep)  cpu %6.3f s (%5.2fx grep, target <= %.1fx: %s)  "
              "peak RSS %5.1f MiB (target <= %.0f: %s)\n",
              name, check.status.c_str(), m.wallSeconds, m.wallSeconds / grep.wallSeconds, m.cpuSeconds, ratio,
              targetRatio, ratio <= targetRatio ? "ok" : "MISSED", m.peakMiB, kRssTargetMiB,
              m.peakMiB <= kRssTargetMiB ? "ok" : "MISSED");
  for (const auto& [key, value] : check.metrics) {
    if (key != "events") std::printf("  %18s   %s = %s\n", "", key.c_str(), value.c_str());
  }
  return met;
}

// Both checks over one log shape; false when a target was missed.
bool benchShape(const LogShape& shape, std::size_t mebibytes, const std::filesystem::path& folder, bool& ran) {
  const std::string logFile = (folder / "system.log").string();
  std::printf("%s: %zu MiB of compact log lines\n", shape.name, mebibytes);
  if (!writeLog(logFile, mebibytes << 20, shape)) {
    std::fprintf(stderr, "cannot write the log file\n");
    return false;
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

  const std::string countFile = (folder / "grep-count").string();
  Measurement settle;
  timeGrep(logFile, countFile, settle);  // once to settle the page cache
  std::vector<Measurement> grepRuns, xprotectRuns, storageRuns;
  vesk::Check xprotect, storage;
  vesk::PosixToolRunner runner;
  const auto source = vesk::makeMacosLogSource(paths, runner);
  for (int i = 0; i < kRuns; ++i) {
    Measurement grep;
    if (!timeGrep(logFile, countFile, grep)) {
      std::fprintf(stderr, "grep did not run\n");
      return false;
    }
    grepRuns.push_back(grep);
    xprotectRuns.push_back(measure([&] { xprotect = vesk::xprotectCheck(*source); }));
    std::filesystem::remove_all(paths.user.agentState);
    vesk::FileStateStore state(paths.stateFile());
    storageRuns.push_back(measure([&] { storage = vesk::storageIOErrorsCheck(*source, state); }));
  }
  const Measurement grep = medianOf(grepRuns);
  std::printf("  cat | grep -c malware  wall %6.3f s  cpu %6.3f s (grep)\n", grep.wallSeconds, grep.cpuSeconds);
  ran = true;
  bool met = printCheck("security.xprotect", xprotect, medianOf(xprotectRuns), grep, shape.timeTargetRatio);
  // The storage query reads one hour, never 30 days of detections, and here
  // hashes every line as a storage error: judged against 3x, on the typical
  // log only.
  const bool storageMet = printCheck("storage.io_errors", storage, medianOf(storageRuns), grep, 3.0);
  if (shape.every != 1) met = met && storageMet;
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/vesk-log-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = pattern;
  bool met = true, ran = false;
  for (const auto& shape : kShapes) met = benchShape(shape, mebibytes, folder, ran) && met;
  std::filesystem::remove_all(folder);
  if (!ran) return 1;
  std::printf("targets %s\n", met ? "met" : "MISSED");
  return met ? 0 : 2;
}
