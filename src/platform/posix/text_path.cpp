#include "platform/text_path.h"

#include <cstdlib>

namespace tolvo::platform {

// POSIX paths are bytes; the program's UTF-8 text is used as it is.
std::filesystem::path PathFromUTF8(std::string_view text) {
  return std::filesystem::path(std::string(text));  // narrow-path: POSIX paths are bytes
}

std::string PathToUTF8(const std::filesystem::path& path) { return path.native(); }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<std::string> EnvironmentVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace tolvo::platform
