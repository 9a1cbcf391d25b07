#pragma once

// A Secret Service of its own for the tests: a private D-Bus session bus
// and gnome-keyring-daemons on it. Only the processes started here are
// stopped, by their process ids.

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace vesk::test {

inline constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
inline constexpr const char* kKeyringDaemon = "/usr/bin/gnome-keyring-daemon";
inline constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";

// One child process, stopped (TERM, then KILL) and reaped on destruction.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { stop(); }

  // Starts `argv` with exactly `environment`. Its standard input receives
  // `input` and is then closed; standard error goes to `log`. With
  // `captureOutput` its standard output can be read with readLine(). The
  // child is killed if this process dies first, so a crashed test leaves
  // no daemons behind.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::string& input, const std::filesystem::path& log, bool captureOutput) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0 || ::pipe2(in, O_CLOEXEC) != 0 || (captureOutput && ::pipe2(out, O_CLOEXEC) != 0)) return false;

    // Everything the child needs is ready before fork: it only calls
    // async-signal-safe functions until exec.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(captureOutput ? out[1] : logFd, STDOUT_FILENO);
      ::dup2(logFd, STDERR_FILENO);
      ::execve(args[0], args.data(), env.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(logFd);
    if (captureOutput) ::close(out[1]);
    if (pid_ < 0) {
      ::close(in[1]);
      if (captureOutput) ::close(out[0]);
      return false;
    }
    const bool written =
        input.empty() || ::write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    ::close(in[1]);
    output_ = captureOutput ? out[0] : -1;
    return written;
  }

  // The next line of standard output, waiting at most `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_ >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready{output_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char c = 0;
      if (::read(output_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return std::nullopt;
  }

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  void stop() {
    if (output_ >= 0) ::close(output_);
    output_ = -1;
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);  // a test may have stopped it
    ::kill(pid_, SIGTERM);
    if (!waitFor(std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      waitFor(std::chrono::seconds(5));
    }
    pid_ = -1;
  }

 private:
  bool waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_ || (done < 0 && errno == ECHILD)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  pid_t pid_ = -1;
  int output_ = -1;
};

struct ConnectionUnref {
  void operator()(GDBusConnection* connection) const {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionUnref>;

// The session bus of this test process: a dbus-daemon of its own, started
// on first use. From then on DBUS_SESSION_BUS_ADDRESS names it, before
// anything in the process has talked to a session bus, so nothing here can
// reach the session of whoever runs the tests. The bus has no service
// folders: nothing is started on demand, and without a keyring running
// there is no Secret Service on it.
class PrivateSessionBus {
 public:
  static PrivateSessionBus& instance() {
    static PrivateSessionBus bus;
    return bus;
  }

  bool ready() const { return !address_.empty(); }
  bool installed() const { return installed_; }
  const std::string& problem() const { return problem_; }
  const std::string& address() const { return address_; }

  // A private connection of the test's own, apart from the code under test.
  Connection connect() const {
    return Connection(g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
  }

 private:
  PrivateSessionBus() {
    installed_ = ::access(kDbusDaemon, X_OK) == 0;
    if (!installed_) {
      problem_ = "dbus-daemon is not installed";
      return;
    }
    const auto folder = temp_.path();
    std::ofstream(folder / "bus.conf")
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)"
        << (folder / "bus").string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    if (!daemon_.start(
            {kDbusDaemon, "--config-file=" + (folder / "bus.conf").string(), "--nofork", "--print-address=1"},
            {"PATH=/usr/bin:/bin"}, "", folder / "dbus.log", true)) {
      problem_ = "dbus-daemon did not start";
      return;
    }
    const auto address = daemon_.readLine(std::chrono::seconds(10));
    if (!address || address->empty()) {
      problem_ = "dbus-daemon printed no address";
      return;
    }
    address_ = *address;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }

  TemporaryFolder temp_;
  bool installed_ = false;
  std::string address_;
  std::string problem_;
  ChildProcess daemon_;
};

// A gnome-keyring-daemon on the private bus, with a throw-away home and
// runtime folder and its login keyring unlocked with a throw-away password.
class KeyringDaemon {
 public:
  static bool installed() { return ::access(kKeyringDaemon, X_OK) == 0; }

  bool start(const PrivateSessionBus& bus) {
    bus_ = &bus;
    const auto home = folder_ / "home";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(folder_ / "run");
    ::chmod((folder_ / "run").c_str(), 0700);
    if (!process_.start(
            {kKeyringDaemon, "--foreground", "--components=secrets", "--unlock"},
            {"PATH=/usr/bin:/bin", "LANG=C", "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "HOME=" + home.string(),
             "XDG_RUNTIME_DIR=" + (folder_ / "run").string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
             "XDG_CONFIG_HOME=" + (home / ".config").string(), "XDG_CACHE_HOME=" + (home / ".cache").string()},
            "throw-away test password", folder_ / "keyring.log", false)) {
      problem_ = "gnome-keyring-daemon did not start";
      return false;
    }
    // Ready once the default alias names the unlocked login keyring.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (defaultCollection() == kLoginCollection) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    problem_ = "gnome-keyring-daemon offered no login keyring; see " + (folder_ / "keyring.log").string();
    return false;
  }

  void stop() { process_.stop(); }
  pid_t pid() const { return process_.pid(); }
  const std::string& problem() const { return problem_; }
  // Its home, runtime folder and log.
  const std::filesystem::path& folder() const { return folder_; }

  // The object path the "default" alias names; empty when unknown.
  std::string defaultCollection() const {
    const auto reply = call("ReadAlias", g_variant_new("(s)", "default"), "(o)");
    if (reply == nullptr) return {};
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string text = path;
    g_variant_unref(reply);
    return text;
  }

  // Object paths of the items with these attributes, unlocked ones first.
  std::vector<std::string> itemsWith(const std::string& service, const std::string& account) const {
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", service.c_str());
    g_variant_builder_add(&attributes, "{ss}", "account", account.c_str());
    const auto reply = call("SearchItems", g_variant_new("(a{ss})", &attributes), "(aoao)");
    std::vector<std::string> paths;
    if (reply == nullptr) return paths;
    GVariantIter* unlocked = nullptr;
    GVariantIter* locked = nullptr;
    g_variant_get(reply, "(aoao)", &unlocked, &locked);
    for (GVariantIter* list : {unlocked, locked}) {
      const gchar* path = nullptr;
      while (g_variant_iter_next(list, "&o", &path)) paths.emplace_back(path);
      g_variant_iter_free(list);
    }
    g_variant_unref(reply);
    return paths;
  }

  // Locks the login keyring; gnome-keyring does that without a prompt.
  bool lockLogin() const {
    const gchar* paths[] = {kLoginCollection, nullptr};
    const auto reply = call("Lock", g_variant_new("(@ao)", g_variant_new_objv(paths, -1)), "(aoo)");
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  }

 private:
  GVariant* call(const char* method, GVariant* parameters, const char* replyType) const {
    const auto connection = bus_ != nullptr ? bus_->connect() : Connection();
    if (!connection) {
      g_variant_unref(g_variant_ref_sink(parameters));
      return nullptr;
    }
    return g_dbus_connection_call_sync(connection.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                       "org.freedesktop.Secret.Service", method, parameters, G_VARIANT_TYPE(replyType),
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  }

  const PrivateSessionBus* bus_ = nullptr;
  TemporaryFolder temp_;
  std::filesystem::path folder_ = temp_.path();
  std::string problem_;
  ChildProcess process_;  // last: stopped before its folder goes
};

}  // namespace vesk::test
