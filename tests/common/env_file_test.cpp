#include "common/env_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vesk {
namespace {

TEST(EnvFile, ParsesOsReleaseSyntax) {
  struct Case {
    std::string_view text;
    std::string_view key;
    std::optional<std::string> want;
  } cases[] = {
      // double quotes
      {"NAME=\"Debian GNU/Linux\"\n", "NAME", "Debian GNU/Linux"},
      // bare value
      {"VERSION_ID=38\n", "VERSION_ID", "38"},
      // single quotes take everything literally
      {R"(NAME='a "b" \$')", "NAME", R"(a "b" \$)"},
      // the four escapes of double quotes
      {R"(NAME="a \"b\" \\ \$ \`")", "NAME", R"(a "b" \ $ `)"},
      // other backslashes stay inside double quotes
      {R"(NAME="keep \n")", "NAME", R"(keep \n)"},
      // bare values unescape like the shell
      {R"(NAME=Foo\ Bar)", "NAME", "Foo Bar"},
      // comments and blank lines ignored
      {"# NAME=commented\n\n   # NAME=indented\nNAME=real\n", "NAME", "real"},
      // a later assignment wins
      {"NAME=first\nNAME=second\n", "NAME", "second"},
      // CRLF line ends
      {"NAME=\"Saved on Windows\"\r\nID=x\r\n", "NAME", "Saved on Windows"},
      // an unterminated quote drops the line
      {"NAME=\"unterminated\n", "NAME", std::nullopt},
      // a key with a space is no key
      {"BAD KEY=1\n", "BAD KEY", std::nullopt},
      // no key at all
      {"=value\n", "", std::nullopt},
      // an empty value is still a value
      {"VERSION_ID=\n", "VERSION_ID", ""},
      // invalid UTF-8 becomes U+FFFD
      {"NAME=\"caf\xE9\"\n", "NAME", "caf\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const auto fields = parseEnvFile(c.text);
    const auto it = fields.find(std::string(c.key));
    const std::optional<std::string> got = it == fields.end() ? std::nullopt : std::optional<std::string>(it->second);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

}  // namespace
}  // namespace vesk
