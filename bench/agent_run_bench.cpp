// Runs the agent 20 times as a child process and prints the median CPU time
// (user + system of the agent process) and peak resident memory of a run,
// against the targets 20 ms and 16 MiB.
//
// Usage: agent_run_bench [path-to-agent]   (default: the agent of this build)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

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

bool runOnce(const std::string& agent, const std::string& home, Sample& sample) {
  // A private home so the run writes its report and state like a real one.
  const std::string homeVar = "HOME=" + home;
  const std::string dataVar = "XDG_DATA_HOME=" + home + "/data";
  const std::string stateVar = "XDG_STATE_HOME=" + home + "/state";
  std::vector<std::string> environment = {homeVar, dataVar, stateVar, "PATH=/usr/bin:/bin"};
  if (const char* tz = std::getenv("TZ")) environment.push_back(std::string("TZ=") + tz);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string writeLocal = "--write-local";
  std::vector<char*> argv = {const_cast<char*>(agent.c_str()), writeLocal.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, agent.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;

  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  sample.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  sample.peakRssMiB = usage.ru_maxrss / 1024.0;  // ru_maxrss is in KiB on Linux
  return true;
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
  std::printf("cpu time (user+system), median: %.2f ms  target %.0f ms  ratio %.2f  %s\n", cpuMedian,
              kCpuTargetMs, cpuMedian / kCpuTargetMs, cpuMedian <= kCpuTargetMs ? "met" : "MISSED");
  std::printf("peak RSS, median: %.2f MiB  target %.0f MiB  ratio %.2f  %s\n", rssMedian, kRssTargetMiB,
              rssMedian / kRssTargetMiB, rssMedian <= kRssTargetMiB ? "met" : "MISSED");
  return 0;
}
