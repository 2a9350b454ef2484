// Test helpers: a fresh folder removed afterwards, and environment variables
// set for one test and restored after it. The same helpers serve the POSIX
// and the Windows build.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>

namespace tolvo::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    // create_directory reports false for a folder that already exists, so a
    // name another test (or a leftover) holds is never shared: try another.
    std::random_device seed;
    std::mt19937_64 rng((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = "tolvo-test-";
      for (int i = 0; i < 12; ++i) name += kDigits[rng() % (sizeof(kDigits) - 1)];
      std::filesystem::path p = base / name;
      if (std::filesystem::create_directory(p, ec)) {
        path_ = p;
        return;
      }
      if (ec) return;
    }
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
#if defined(_WIN32)
    // _putenv_s updates the C runtime's copy and the process environment the
    // platform layer reads with GetEnvironmentVariableW; an empty value
    // removes the variable.
    ::_putenv_s(name_.c_str(), v ? v->c_str() : "");
#else
    if (v) {
      ::setenv(name_.c_str(), v->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
#endif
  }
  std::string name_;
  std::optional<std::string> old_;
};

// UserHome points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME into a scratch
// folder, so nothing touches the real user's files. On Windows the data
// folder comes from LOCALAPPDATA and the user's name from USERNAME, so those
// are pointed into the scratch folder (and at a test user) as well.
class UserHome {
 public:
  explicit UserHome(const std::filesystem::path& root)
      : home_("HOME", (root / "home").string()),
        config_("XDG_CONFIG_HOME", (root / "config").string()),
        data_("XDG_DATA_HOME", (root / "data").string())
#if defined(_WIN32)
        ,
        local_app_data_("LOCALAPPDATA", (root / "localappdata").string()),
        user_name_("USERNAME", "tolvo-test")
#endif
  {
  }

 private:
  EnvVar home_, config_, data_;
#if defined(_WIN32)
  EnvVar local_app_data_, user_name_;
#endif
};

}  // namespace tolvo::testing
