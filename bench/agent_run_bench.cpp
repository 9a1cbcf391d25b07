// Runs the agent 20 times as a child process, alternating with a minimal
// C++ program started the same way, and prints the median CPU time of each
// process itself (the tools the agent starts excluded) and their ratio
// (target at most 1.5x), the page faults of each, the agent's peak resident
// memory (target 16 MiB),
// and, when valgrind is installed, the instructions of one run of each
// (callgrind; the same on every machine, target under 6 million for the
// agent).
//
// Usage: agent_run_bench [path-to-agent]   (default: the agent of this build)
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

constexpr int kRuns = 20;
constexpr double kCpuTargetRatio = 1.5;
constexpr double kRssTargetMiB = 16.0;
constexpr double kInstructionTarget = 6e6;

struct Sample {
  double cpuMs;
  double peakRssMiB;
  double pageFaults;
};

// Minor and major faults, fields 10 and 12 of /proc/<pid>/stat; the name in
// field 2 may hold spaces, so fields are counted from its closing ")".
bool readPageFaults(pid_t pid, double& faults) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return false;
  std::istringstream fields(text.substr(nameEnd + 1));
  std::string field;
  double minor = 0, major = 0;
  for (int number = 3; number <= 12 && fields >> field; ++number) {
    if (number == 10) minor = std::stod(field);
    if (number == 12) major = std::stod(field);
  }
  faults = minor + major;
  return static_cast<bool>(fields);
}

// The agent's own figures, read while it is stopped at its exit: CPU time
// from schedstat (nanoseconds, this process only, so the tools it ran are
// excluded), its page faults and its peak resident memory (VmHWM).
bool readOwnFigures(pid_t pid, Sample& sample) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long runNs = 0;
  if (!(schedstat >> runNs)) return false;
  sample.cpuMs = runNs / 1e6;
  if (!readPageFaults(pid, sample.pageFaults)) return false;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      sample.peakRssMiB = std::stod(line.substr(6)) / 1024.0;  // kB
      return true;
    }
  }
  return false;
}

// A private home so the run writes its report and state like a real one.
std::vector<std::string> agentEnvironment(const std::string& home) {
  std::vector<std::string> environment = {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data",
                                          "XDG_STATE_HOME=" + home + "/state", "PATH=/usr/bin:/bin"};
  if (const char* tz = std::getenv("TZ")) environment.push_back(std::string("TZ=") + tz);
  return environment;
}

bool runOnce(const std::string& agent, const std::string& home, Sample& sample) {
  std::vector<std::string> environment = agentEnvironment(home);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string writeLocal = "--write-local";
  std::vector<char*> argv = {const_cast<char*>(agent.c_str()), writeLocal.data(), nullptr};

  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execve(agent.c_str(), argv.data(), envp.data());
    _exit(127);
  }

  bool measured = false;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (WIFEXITED(status)) return measured && WEXITSTATUS(status) == 0;
    if (WIFSIGNALED(status)) return false;
    if (!WIFSTOPPED(status)) continue;
    int forward = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      measured = readOwnFigures(pid, sample);
    } else if (WSTOPSIG(status) == SIGTRAP && !measured) {
      // Stopped after exec: from now on stop only at exit.
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
    } else {
      forward = WSTOPSIG(status);  // e.g. SIGCHLD when a tool ends
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(forward)));
  }
}

// Instructions of one run under callgrind, the program's children not
// followed; 0 when valgrind is missing or the run failed.
double instructionsOfOneRun(const std::string& program, const std::string& home) {
  const std::string valgrind = "/usr/bin/valgrind";
  if (access(valgrind.c_str(), X_OK) != 0) return 0;
  const std::string log = home + "/callgrind.log";
  std::vector<std::string> command = {valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                      "--log-file=" + log, program, "--write-local"};
  std::vector<std::string> environment = agentEnvironment(home);
  std::vector<char*> argv, envp;
  for (auto& part : command) argv.push_back(part.data());
  argv.push_back(nullptr);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execve(valgrind.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find("Collected : ");
    if (at != std::string::npos) return std::stod(line.substr(at + 12));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using vesk::bench::median;
  const std::string agent = argc > 1 ? argv[1] : VESK_AGENT_BINARY;
  const std::string minimal = VESK_MINIMAL_PROGRAM;
  char pattern[] = "/tmp/vesk-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string home = pattern;

  // Alternating, so a busy moment on the machine falls on both sides.
  std::vector<double> cpu, rss, floorCpu, faults, floorFaults;
  for (int i = 0; i < kRuns; ++i) {
    Sample sample{}, floor{};
    if (!runOnce(agent, home, sample) || !runOnce(minimal, home, floor)) {
      std::fprintf(stderr, "run %d failed\n", i + 1);
      std::filesystem::remove_all(home);
      return 1;
    }
    cpu.push_back(sample.cpuMs);
    rss.push_back(sample.peakRssMiB);
    floorCpu.push_back(floor.cpuMs);
    faults.push_back(sample.pageFaults);
    floorFaults.push_back(floor.pageFaults);
  }
  const double instructions = instructionsOfOneRun(agent, home);
  const double floorInstructions = instructionsOfOneRun(minimal, home);
  std::filesystem::remove_all(home);

  const double cpuMedian = median(cpu);
  const double floorMedian = median(floorCpu);
  const double cpuRatio = cpuMedian / floorMedian;
  const double rssMedian = median(rss);
  std::printf("agent: %s\nfloor: %s\nruns: %d each, alternating\n", agent.c_str(), minimal.c_str(), kRuns);
  std::printf("agent cpu time (tools excluded), median: %.2f ms  floor %.2f ms  ratio %.2fx  target <= %.1fx  %s\n",
              cpuMedian, floorMedian, cpuRatio, kCpuTargetRatio, cpuRatio <= kCpuTargetRatio ? "met" : "MISSED");
  std::printf("agent page faults, median: %.0f  floor %.0f\n", median(faults), median(floorFaults));
  std::printf("agent peak RSS, median: %.2f MiB  target %.0f MiB  %s\n", rssMedian, kRssTargetMiB,
              rssMedian <= kRssTargetMiB ? "met" : "MISSED");
  if (instructions > 0 && floorInstructions > 0) {
    std::printf("agent instructions (callgrind): %.2f million  floor %.2f million  ratio %.2fx  target < %.0f million  %s\n",
                instructions / 1e6, floorInstructions / 1e6, instructions / floorInstructions, kInstructionTarget / 1e6,
                instructions < kInstructionTarget ? "met" : "MISSED");
  } else {
    std::printf("agent instructions: not measured (no valgrind)\n");
  }
  return 0;
}
