// Putting a verified package in place of the running program, and taking it
// back. At every point a working executable is at its path or can be restored
// from the rollback copy.
//
// The file format: docs/formats.md, "Update manifest and package".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/target.h"

namespace tolvo::update {

// stagedName is "tolvo-update-<build>-<first 12 digits of sha256>" with the
// platform's executable suffix (".exe" on Windows).
std::string stagedName(int64_t build, std::string_view sha256);
// rollbackPath is "<exe>.before-<build>.bak".
std::filesystem::path rollbackPath(const std::filesystem::path& exe, int64_t build);
// failedPath is "<exe>.failed".
std::filesystem::path failedPath(const std::filesystem::path& exe);

// Stage verifies the package and writes its image durably under the staged
// name in `stagingDir` (created owner-only when missing), through a temporary
// ".staging-*" file. Refused before anything is read or written unless
// `idle`. The staged file is executable by its owner only.
Result<std::filesystem::path> Stage(std::string_view manifestBytes, std::string_view image,
                                    std::string_view publicKey, int64_t runningBuild,
                                    std::string_view expectedArch,
                                    const std::filesystem::path& stagingDir, bool idle,
                                    std::string_view expectedOS = kTargetOS);

// InstallVerified stages the package beside `exe`, reads it back and
// verifies it again, then renames `exe` to its rollback copy and the staged
// file to `exe`. Returns the rollback copy's path. Refused unless `idle`.
Result<std::filesystem::path> InstallVerified(const std::filesystem::path& exe,
                                              std::string_view manifestBytes,
                                              std::string_view image, int64_t runningBuild,
                                              std::string_view publicKey,
                                              std::string_view expectedArch, bool idle,
                                              std::string_view expectedOS = kTargetOS);

// InstallHooks are probes for tests; the program never sets them.
struct InstallHooks {
  // Called with the staged file's path right after it is staged, before it is
  // read back (a test alters it there, as a faulty disk or another writer would).
  std::function<void(const std::filesystem::path&)> AfterStage;
};

// InstallVerified with probes.
Result<std::filesystem::path> installVerified(
    const std::filesystem::path& exe, std::string_view manifestBytes, std::string_view image,
    int64_t runningBuild, std::string_view publicKey, std::string_view expectedArch, bool idle,
    std::string_view expectedOS, const InstallHooks& hooks);

// Rollback puts the rollback copy back at `exe`, setting aside whatever is
// there as "<exe>.failed" until the copy is in place.
Status Rollback(const std::filesystem::path& exe, const std::filesystem::path& rollbackCopy);

}  // namespace tolvo::update
