#include "tools/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/strings.h"
#include "platform/bounded_read.h"
#include "platform/file.h"
#include "platform/standard_streams.h"
#include "platform/text_path.h"

namespace tolvo::tools {
namespace {

// outputFailed reports a failure of stdout with the system's reason, taken
// from errno as the failed call left it.
int outputFailed(std::string_view what) {
  std::string reason = std::strerror(errno != 0 ? errno : EIO);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return FailWith(Str("cannot ", what, " standard output: ", reason));
}

// writeErr writes a line to stderr: to a console as text, else as bytes.
void writeErr(std::string_view line) {
  auto console = platform::WriteIfConsole(platform::StandardStream::Error, line);
  if (console && *console) return;
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

int WriteOut(std::string_view text) {
  // The first failure was reported already; later output only adds noise.
  if (std::ferror(stdout)) return kExitFailure;
  // A console shows UTF-16, not the bytes (Windows); a file or pipe gets them.
  if (auto console = platform::WriteIfConsole(platform::StandardStream::Output, text); !console) {
    return FailWith(Str("cannot write standard output: ", console.error().message()));
  } else if (*console) {
    return kExitOK;
  }
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    return outputFailed("write");
  }
  if (std::fflush(stdout) != 0) return outputFailed("write");
  return kExitOK;
}

int CloseOut(int code) {
  const bool failed = std::ferror(stdout) != 0;
  errno = 0;
  const bool closed = std::fclose(stdout) == 0;
  if (failed) return kExitFailure;
  if (!closed) return outputFailed("close");
  return code;
}

int PrintJSON(const json::Value& v) { return WriteOut(json::EncodeIndent(v)); }

int PrintResult(const Result<json::Value>& r) {
  if (!r) return FailWith(r.error());
  return PrintJSON(*r);
}

int FailWith(std::string_view message) {
  std::string line(message);
  // One line, whatever the message holds, so scripts can read it as one.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // Whether stderr takes it or not, the exit code says the command failed.
  line += '\n';
  writeErr(line);
  return kExitFailure;
}

int FailWith(const Error& err) { return FailWith(err.message()); }

int Usage(std::string_view text) {
  writeErr(Str("usage: tolvoctl ", text, "\n"));
  return kExitUsage;
}

std::filesystem::path PathArg(std::string_view arg) { return platform::PathFromUTF8(arg); }

Result<std::string> ReadFileAt(const std::filesystem::path& path, size_t limit,
                               std::string_view overLimit) {
  auto read = platform::ReadBounded(path, limit);
  if (!read) return Fail(read.error());
  if (read->OverLimit) return Fail(std::string(overLimit));
  return std::move(read->Bytes);
}

Result<std::string> ReadFile(std::string_view path, size_t limit, std::string_view overLimit) {
  return ReadFileAt(PathArg(path), limit, overLimit);
}

std::optional<std::string> Flags::get(std::string_view name) const {
  std::optional<std::string> value;
  for (const auto& [k, v] : options) {
    if (k == name) value = v;  // the last one given wins
  }
  return value;
}

std::optional<Flags> ParseFlags(std::span<const std::string> args,
                                std::initializer_list<std::string_view> withValue) {
  Flags flags;
  bool optionsDone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsDone || a.size() < 2 || a[0] != '-') {
      flags.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsDone = true;
      continue;
    }
    std::string_view body = a;
    body.remove_prefix(body.starts_with("--") ? 2 : 1);
    std::string name(body.substr(0, body.find('=')));
    bool known = false;
    for (std::string_view w : withValue) known = known || w == name;
    if (!known) return std::nullopt;
    if (size_t eq = body.find('='); eq != std::string_view::npos) {
      flags.options.emplace_back(name, std::string(body.substr(eq + 1)));
    } else if (i + 1 < args.size()) {
      flags.options.emplace_back(name, args[++i]);
    } else {
      return std::nullopt;
    }
  }
  return flags;
}

}  // namespace tolvo::tools
