#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <thread>

extern char** environ;

namespace vesk {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::error_code lastError() { return {errno, std::generic_category()}; }

// Keeps the descriptor away from 0, 1 and 2: when the program itself runs
// with a standard stream closed, the pipe could otherwise land on a
// descriptor the child's redirections are about to replace.
bool moveAboveStandardStreams(FileDescriptor& fd) {
  if (fd.get() > STDERR_FILENO) return true;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return false;
  fd.reset(moved);
  return true;
}

std::error_code makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd) {
  int fds[2];
  // pipe2() is not on every POSIX system; our programs start tools from one
  // thread, so setting close-on-exec right after creation leaves no window.
  if (::pipe(fds) != 0) return lastError();
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  if (!moveAboveStandardStreams(readEnd) || !moveAboveStandardStreams(writeEnd)) return lastError();
  return {};
}

// A regular file we may execute. posix_spawn reports most exec failures
// itself, but checking first keeps "not executable" from ever surfacing as a
// started child that exits with 127.
std::error_code checkExecutable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return lastError();
  if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::permission_denied);
  if (::access(path.c_str(), X_OK) != 0) return lastError();
  return {};
}

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

std::vector<char*> pointersTo(const std::vector<std::string>& texts, const std::string* first) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 2);
  if (first != nullptr) pointers.push_back(const_cast<char*>(first->c_str()));
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// poll()'s time-out until `deadline`: whole milliseconds rounded up, so a
// wait never ends just short of it; 0 once it has passed; -1 (no limit) for
// the furthest time.
int pollTimeoutUntil(SteadyClock::time_point deadline) {
  if (deadline == SteadyClock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, std::numeric_limits<int>::max()));
}

// Whether the child has exited, leaving it unreaped; a child that is no
// longer ours to wait for counts as gone.
bool hasExited(pid_t pid) {
  siginfo_t info{};
  int result;
  do {
    result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  return result < 0 || info.si_pid != 0;
}

// There is no portable wait with a time-out, so this polls: often at first,
// since a child that has closed its output usually exits at once.
bool awaitExit(pid_t pid, SteadyClock::time_point deadline) {
  constexpr std::chrono::milliseconds longestPause{50};
  SteadyClock::duration pause = std::chrono::milliseconds(1);
  for (;;) {
    if (hasExited(pid)) return true;
    const auto now = SteadyClock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min(pause, deadline - now));
    pause = std::min<SteadyClock::duration>(pause * 2, longestPause);
  }
}

}  // namespace

Expected<Child, std::error_code> startChild(const std::string& executable,
                                            const std::vector<std::string>& arguments,
                                            const ChildOptions& options) {
  if (const auto error = checkExecutable(executable)) return unexpected(error);

  Child child;
  FileDescriptor writeEnd;
  if (const auto error = makePipe(child.output, writeEnd)) return unexpected(error);

  FileActions actions;
  const bool redirected =
      actions.ok() &&
      ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO) == 0 &&
      (options.mergeStandardError
           ? ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO) == 0
           : ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0) &&
      ::posix_spawn_file_actions_addclose(actions.get(), child.output.get()) == 0 &&
      ::posix_spawn_file_actions_addclose(actions.get(), writeEnd.get()) == 0;
  if (!redirected) return unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));

  // Tools start with default SIGPIPE handling and nothing blocked, whatever
  // the caller itself has set up.
  SpawnAttributes attributes;
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.ownProcessGroup) flags |= POSIX_SPAWN_SETPGROUP;
  if (!attributes.ok() || ::posix_spawnattr_setsigdefault(attributes.get(), &defaults) != 0 ||
      ::posix_spawnattr_setsigmask(attributes.get(), &empty) != 0 ||
      ::posix_spawnattr_setpgroup(attributes.get(), 0) != 0 ||
      ::posix_spawnattr_setflags(attributes.get(), flags) != 0) {
    return unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  }

  auto argv = pointersTo(arguments, &executable);
  std::vector<char*> envp;
  if (options.environment) envp = pointersTo(*options.environment, nullptr);
  char** environment = options.environment ? envp.data() : environ;

  const int failed = ::posix_spawn(&child.pid, executable.c_str(), actions.get(), attributes.get(),
                                   argv.data(), environment);
  if (failed != 0) return unexpected(std::error_code(failed, std::generic_category()));
  // Our copy of the write end must go, or the reader never sees end of file.
  writeEnd.reset();
  return child;
}

std::string readToEnd(int fd) { return *readToEndUntil(fd, SteadyClock::time_point::max()); }

std::optional<std::string> readToEndUntil(int fd, std::chrono::steady_clock::time_point deadline) {
  // Reads land in a chunk left uninitialised and only what came is appended
  // (append grows geometrically): zero-filling 64 KiB per call touched pages
  // that a few kilobytes of output never reach.
  constexpr std::size_t chunkSize = 64 * 1024;
  const auto chunk = std::make_unique_for_overwrite<char[]>(chunkSize);
  std::string output;
  for (;;) {
    const auto count = readSomeUntil(fd, std::span<char>(chunk.get(), chunkSize), deadline);
    if (!count) return std::nullopt;
    if (*count == 0) break;
    output.append(chunk.get(), *count);
  }
  return output;
}

std::optional<std::size_t> readSomeUntil(int fd, std::span<char> buffer,
                                         std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Checked before every wait: a writer that never pauses would otherwise
    // keep poll() answering at once for ever.
    const int timeout = pollTimeoutUntil(deadline);
    if (timeout == 0) return std::nullopt;
    pollfd watched{fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, timeout);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready < 0) return 0;
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR && errno != EAGAIN) return 0;
  }
}

std::int32_t waitForExit(pid_t pid) {
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // The child was reaped elsewhere (SIGCHLD ignored): its status is lost.
  if (waited != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::optional<std::int32_t> waitForExitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  if (!awaitExit(pid, deadline)) return std::nullopt;
  return waitForExit(pid);
}

std::int32_t endChildGroup(pid_t pid, std::chrono::steady_clock::duration grace) {
  ::killpg(pid, SIGTERM);
  // A stopped group (one that read from a terminal, say) acts on SIGTERM
  // only once continued.
  ::killpg(pid, SIGCONT);
  awaitExit(pid, SteadyClock::now() + grace);
  // Sent before reaping: while the child is unreaped its id cannot name a
  // new group, so this reaches only what is left of the tool's.
  ::killpg(pid, SIGKILL);
  return waitForExit(pid);
}

}  // namespace vesk
