// Conventions shared by every tolvoctl command:
//   success      one JSON document on stdout (indented form), exit 0;
//   failure      the error message as one line on stderr, exit 1;
//   usage error  the usage text on stderr, exit 2.
// Output that cannot be written (a full disk, a closed pipe, a failed flush
// or close of stdout) is a failure too: one line on stderr and exit 1, also
// after work that was already committed, so a script never takes lost
// output for success.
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

// PrintJSON writes the value in the indented form to stdout; returns
// kExitOK, or kExitFailure when stdout failed (see WriteOut).
int PrintJSON(const json::Value& v);
// WriteOut writes the text to stdout and flushes it. A failed write or flush
// is reported once, as one line on stderr, and gives kExitFailure; once
// stdout has failed nothing more is written to it.
int WriteOut(std::string_view text);
// CloseOut closes stdout at the end of the program: `code` when all went
// well, kExitFailure when the close failed or stdout had failed before.
int CloseOut(int code);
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

// The largest preview document read from a file, and what a larger one is.
inline constexpr size_t kPreviewFileLimit = size_t{64} << 20;
inline constexpr std::string_view kPreviewTooLarge = "preview exceeds size limit";

// ReadFile reads the whole file an argument names, of at most `limit` bytes;
// a missing file is a does-not-exist error, a larger file fails with
// `overLimit`.
Result<std::string> ReadFile(std::string_view path, size_t limit, std::string_view overLimit);
// ReadFileAt is ReadFile of a path already made from an argument.
Result<std::string> ReadFileAt(const std::filesystem::path& path, size_t limit,
                               std::string_view overLimit);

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
