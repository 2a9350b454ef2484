// Conventions shared by every tolvoctl command:
//   success      one JSON document on stdout (indented form), exit 0;
//   failure      the error message as one line on stderr, exit 1;
//   usage error  the usage text on stderr, exit 2.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"

namespace tolvo::tools {

inline constexpr int kExitOK = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// PrintJSON writes the value in the indented form to stdout; returns kExitOK.
int PrintJSON(const json::Value& v);
// PrintResult prints the value on success, else fails with its error.
int PrintResult(const Result<json::Value>& r);
// Fail writes the message as one line on stderr (line breaks inside it are
// shown as spaces so it stays one line); returns kExitFailure.
int FailWith(const Error& err);
int FailWith(std::string_view message);
// Usage writes "usage: tolvoctl <text>" on stderr; returns kExitUsage.
int Usage(std::string_view text);

// PathArg is the path an argument (UTF-8 program text) names.
std::filesystem::path PathArg(std::string_view arg);

// ReadFile reads the whole file an argument names; a missing file is a
// does-not-exist error.
Result<std::string> ReadFile(std::string_view path);

// Flags splits arguments into "--name value" options (only the names listed
// in `withValue`) and positional arguments. An unknown option or one without
// its value is a usage error (nullopt).
struct Flags {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> positional;
  // Value of an option, or nullopt when it was not given.
  std::optional<std::string> get(std::string_view name) const;
};
std::optional<Flags> ParseFlags(std::span<const std::string> args,
                                std::initializer_list<std::string_view> withValue);

}  // namespace tolvo::tools
