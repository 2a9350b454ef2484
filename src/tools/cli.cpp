#include "tools/cli.h"

#include <iostream>

#include "platform/file.h"
#include "platform/text_path.h"

namespace tolvo::tools {

int PrintJSON(const json::Value& v) {
  std::cout << json::EncodeIndent(v) << std::flush;
  return kExitOK;
}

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
  std::cerr << line << '\n' << std::flush;
  return kExitFailure;
}

int FailWith(const Error& err) { return FailWith(err.message()); }

int Usage(std::string_view text) {
  std::cerr << "usage: tolvoctl " << text << '\n' << std::flush;
  return kExitUsage;
}

std::filesystem::path PathArg(std::string_view arg) { return platform::PathFromUTF8(arg); }

Result<std::string> ReadFile(std::string_view path) { return platform::ReadFile(PathArg(path)); }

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
