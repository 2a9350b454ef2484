// Test helpers: a fresh folder removed afterwards, and environment variables
// set for one test and restored after it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tolvo::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

// EnvVar sets (or, with nullopt, unsets) a variable until it goes out of scope.
class EnvVar {
 public:
  EnvVar(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    apply(value);
  }
  ~EnvVar() { apply(old_); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  void apply(const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name_.c_str(), v->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

// UserHome points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME into a scratch
// folder, so nothing touches the real user's files.
class UserHome {
 public:
  explicit UserHome(const std::filesystem::path& root)
      : home_("HOME", (root / "home").string()),
        config_("XDG_CONFIG_HOME", (root / "config").string()),
        data_("XDG_DATA_HOME", (root / "data").string()) {}

 private:
  EnvVar home_, config_, data_;
};

}  // namespace tolvo::testing
