// Runs the agent 20 times as a child process and prints the median CPU time
// and peak resident memory of the agent process itself (the tools it starts
// excluded), against the targets 20 ms and 16 MiB.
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
#include <string>
#include <vector>


namespace {

constexpr int kRuns = 20;
constexpr double kCpuTargetMs = 20.0;
constexpr double kRssTargetMiB = 16.0;

struct Sample {
  double cpuMs;
  double peakRssMiB;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The agent's own figures, read while it is stopped at its exit: CPU time
// from schedstat (nanoseconds, this process only, so the tools it ran are
// excluded) and its peak resident memory (VmHWM).
bool readOwnFigures(pid_t pid, Sample& sample) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long runNs = 0;
  if (!(schedstat >> runNs)) return false;
  sample.cpuMs = runNs / 1e6;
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

bool runOnce(const std::string& agent, const std::string& home, Sample& sample) {
  // A private home so the run writes its report and state like a real one.
  std::vector<std::string> environment = {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data",
                                          "XDG_STATE_HOME=" + home + "/state", "PATH=/usr/bin:/bin"};
  if (const char* tz = std::getenv("TZ")) environment.push_back(std::string("TZ=") + tz);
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

}  // namespace

int main(int argc, char** argv) {
  const std::string agent = argc > 1 ? argv[1] : VESK_AGENT_BINARY;
  char pattern[] = "/tmp/vesk-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string home = pattern;

  std::vector<double> cpu, rss;
  for (int i = 0; i < kRuns; ++i) {
    Sample sample{};
    if (!runOnce(agent, home, sample)) {
      std::fprintf(stderr, "agent run %d failed\n", i + 1);
      std::filesystem::remove_all(home);
      return 1;
    }
    cpu.push_back(sample.cpuMs);
    rss.push_back(sample.peakRssMiB);
  }
  std::filesystem::remove_all(home);

  const double cpuMedian = median(cpu);
  const double rssMedian = median(rss);
  std::printf("agent: %s\nruns: %d\n", agent.c_str(), kRuns);
  std::printf("agent cpu time (tools excluded), median: %.2f ms  target %.0f ms  ratio %.2f  %s\n", cpuMedian,
              kCpuTargetMs, cpuMedian / kCpuTargetMs, cpuMedian <= kCpuTargetMs ? "met" : "MISSED");
  std::printf("agent peak RSS, median: %.2f MiB  target %.0f MiB  ratio %.2f  %s\n", rssMedian, kRssTargetMiB,
              rssMedian / kRssTargetMiB, rssMedian <= kRssTargetMiB ? "met" : "MISSED");
  return 0;
}
