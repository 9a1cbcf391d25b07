#include "agent/tool_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

ToolResult PosixToolRunner::run(const std::string& executable,
                                const std::vector<std::string>& arguments) {
  ToolResult result;
  if (!isExecutableFile(executable)) return result;

  Descriptor readEnd, writeEnd;
  if (!makePipe(readEnd, writeEnd)) return result;

  FileActions actions;
  if (!actions.ok() ||
      ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO) != 0 ||
      ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
      ::posix_spawn_file_actions_addclose(actions.get(), readEnd.get()) != 0 ||
      ::posix_spawn_file_actions_addclose(actions.get(), writeEnd.get()) != 0) {
    return result;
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
    return result;
  }

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(), environ) != 0) {
    return result;
  }
  // Our copy of the write end must go, or the read below never sees end of file.
  writeEnd.reset();

  // Read first: a child with more output than the pipe holds would otherwise
  // block forever while we wait for it.
  result.output = readAll(readEnd.get());
  readEnd.reset();
  result.exitStatus = exitStatusOf(pid);
  result.launched = true;
  return result;
}

}  // namespace vesk
