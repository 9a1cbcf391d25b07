#include "agent/tool_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace vesk {
namespace {

// Closes the descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Keeps the descriptor away from 0, 1 and 2: when the agent itself runs with
// a standard stream closed, the pipe could otherwise land on a descriptor the
// child's redirections are about to replace.
bool moveAboveStandardStreams(Descriptor& fd) {
  if (fd.get() > STDERR_FILENO) return true;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return false;
  fd.reset(moved);
  return true;
}

bool makePipe(Descriptor& readEnd, Descriptor& writeEnd) {
  int fds[2];
  // pipe2() is not on every POSIX system; the agent is single-threaded, so
  // setting close-on-exec right after creation leaves no window for a spawn.
  if (::pipe(fds) != 0) return false;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return moveAboveStandardStreams(readEnd) && moveAboveStandardStreams(writeEnd);
}

// A regular file we may execute. posix_spawn reports most exec failures
// itself, but checking first keeps "not executable" from ever surfacing as a
// started child that exits with 127.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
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

// Everything until end of file. A read error ends the output where it stands.
std::string readAll(int fd) {
  constexpr std::size_t chunk = 64 * 1024;
  std::string output;
  std::size_t used = 0;
  for (;;) {
    // resize() grows the capacity geometrically, so large outputs copy
    // a logarithmic number of times.
    if (output.size() - used < chunk) output.resize(used + chunk);
    const ssize_t count = ::read(fd, output.data() + used, output.size() - used);
    if (count > 0) {
      used += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  output.resize(used);
  return output;
}

std::int32_t exitStatusOf(pid_t pid) {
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

// Starts the tool with its standard output on a pipe; `readEnd` receives our
// end of it. False when the tool could not be started.
bool spawnWithPipe(const std::string& executable, const std::vector<std::string>& arguments, pid_t& pid,
                   Descriptor& readEnd) {
  if (!isExecutableFile(executable)) return false;

  Descriptor writeEnd;
  if (!makePipe(readEnd, writeEnd)) return false;

  FileActions actions;
  if (!actions.ok() ||
      ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO) != 0 ||
      ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
      ::posix_spawn_file_actions_addclose(actions.get(), readEnd.get()) != 0 ||
      ::posix_spawn_file_actions_addclose(actions.get(), writeEnd.get()) != 0) {
    return false;
  }

  // Tools start with default SIGPIPE handling and nothing blocked, whatever
  // the agent itself has set up.
  SpawnAttributes attributes;
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  if (!attributes.ok() || ::posix_spawnattr_setsigdefault(attributes.get(), &defaults) != 0 ||
      ::posix_spawnattr_setsigmask(attributes.get(), &empty) != 0 ||
      ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) != 0) {
    return false;
  }

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  if (::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(), environ) != 0) {
    return false;
  }
  // Our copy of the write end must go, or the reader never sees end of file.
  writeEnd.reset();
  return true;
}

// Hands every complete line of `text` to `onLine` and returns how many bytes
// they took; the rest is an unfinished line.
std::size_t deliverCompleteLines(std::string_view text, const ToolLineHandler& onLine) {
  std::size_t start = 0;
  while (start < text.size()) {
    const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
    if (found == nullptr) break;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    onLine(text.substr(start, end - start));
    start = end + 1;
  }
  return start;
}

// Reads the pipe to end of file in chunks and hands out its lines. The
// buffer holds one chunk plus an unfinished line, and only grows for a line
// longer than what it already holds.
void streamLines(int fd, const ToolLineHandler& onLine) {
  constexpr std::size_t chunk = 256 * 1024;
  std::vector<char> buffer(2 * chunk);
  std::size_t used = 0;  // bytes of an unfinished line at the front
  for (;;) {
    if (buffer.size() - used < chunk) buffer.resize(std::max(buffer.size() * 2, used + chunk));
    const ssize_t count = ::read(fd, buffer.data() + used, buffer.size() - used);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // end of file, or a read error ends the output where it stands
    const std::size_t filled = used + static_cast<std::size_t>(count);
    // Only the new bytes can hold a line feed; the kept ones had none.
    const std::size_t firstNew = used;
    const void* feed = std::memchr(buffer.data() + firstNew, '\n', filled - firstNew);
    if (feed == nullptr) {
      used = filled;
      continue;
    }
    const std::size_t taken = deliverCompleteLines(std::string_view(buffer.data(), filled), onLine);
    used = filled - taken;
    if (used > 0) std::memmove(buffer.data(), buffer.data() + taken, used);
  }
  if (used > 0) onLine(std::string_view(buffer.data(), used));
}

}  // namespace

ToolStatus ToolRunner::runLines(const std::string& executable, const std::vector<std::string>& arguments,
                                const ToolLineHandler& onLine) {
  const ToolResult result = run(executable, arguments);
  const std::string_view output = result.output;
  const std::size_t taken = deliverCompleteLines(output, onLine);
  if (taken < output.size()) onLine(output.substr(taken));
  return ToolStatus{result.launched, result.exitStatus};
}

ToolResult PosixToolRunner::run(const std::string& executable,
                                const std::vector<std::string>& arguments) {
  ToolResult result;
  pid_t pid = 0;
  Descriptor readEnd;
  if (!spawnWithPipe(executable, arguments, pid, readEnd)) return result;

  // Read first: a child with more output than the pipe holds would otherwise
  // block forever while we wait for it.
  result.output = readAll(readEnd.get());
  readEnd.reset();
  result.exitStatus = exitStatusOf(pid);
  result.launched = true;
  return result;
}

ToolStatus PosixToolRunner::runLines(const std::string& executable, const std::vector<std::string>& arguments,
                                     const ToolLineHandler& onLine) {
  ToolStatus status;
  pid_t pid = 0;
  Descriptor readEnd;
  if (!spawnWithPipe(executable, arguments, pid, readEnd)) return status;

  streamLines(readEnd.get(), onLine);
  readEnd.reset();
  status.exitStatus = exitStatusOf(pid);
  status.launched = true;
  return status;
}

}  // namespace vesk
