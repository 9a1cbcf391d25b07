// The update feed's body reader (UpdateFeed::read) fed by a fake getter
// that answers with a status, an announced length and body pieces from the
// input, the way a server could send them.
#include "common/update/update_feed.h"
#include "fuzz/fuzz_input.h"
#include "support/fake_clock.h"

namespace {

using namespace vesk;

// Draws its answer from the same input the harness has already taken the limit from. The order of
// these reads decides what a recorded input means, so moving one changes what the corpus
// exercises.
class InputHttp final : public HttpGetter {
 public:
  explicit InputHttp(fuzz::FuzzInput& input) : input_(input) {}

  std::optional<PlatformError> get(const std::string&, HttpResponseSink& sink, std::stop_token) override {
    const bool sendsHead = input_.choice(8) != 0;
    // A first choice of 0 adds a second choice to 200, so 204 gives status 404; otherwise the
    // status is a plain 200.
    const int status = input_.choice(3) == 0 ? 200 + input_.choice(400) : 200;
    std::optional<std::uint64_t> length;
    if (input_.flag()) length = input_.integer<std::uint16_t>();
    // Decided before the body, because the loop below consumes the rest of the input.
    const bool endsInError = input_.choice(8) == 0;
    if (sendsHead && !sink.head(status, length)) return std::nullopt;
    while (!input_.empty()) {
      const std::size_t count = input_.byte();
      std::string piece;
      for (std::size_t i = 0; i < count && !input_.empty(); ++i) piece.push_back(static_cast<char>(input_.byte()));
      // Recorded before the sink answers, so a refused piece counts as sent too.
      sent += piece;
      if (!sink.body(piece)) return std::nullopt;
    }
    if (endsInError) return PlatformError{PlatformError::Kind::transport, "connection reset", {}};
    return std::nullopt;
  }

  std::string sent;

 private:
  fuzz::FuzzInput& input_;
};

class NoOsVersion final : public OsVersionSource {
 public:
  std::optional<OsVersionNumbers> runningVersion() override { return std::nullopt; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  // Besides the real limit, one of at most 65535 bytes is tried, which a short input can exceed.
  const std::uint64_t limit = input.flag() ? UpdateFeed::kFeedLimit : input.integer<std::uint16_t>();
  InputHttp http(input);
  const test::FakeClock clock{std::chrono::system_clock::time_point{}};
  NoOsVersion system;
  const UpdateFeed updates({.directory = "/nonexistent", .origin = "https://127.0.0.1/updates/", .keyOwner = 0}, http,
                           clock, system);
  const auto body = updates.read("https://127.0.0.1/updates/latest.json", limit);
  if (body) {
    fuzz::require(body->size() <= limit);
    fuzz::require(*body == http.sent);
  }
  return 0;
}
