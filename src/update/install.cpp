#include "update/install.h"

#include "base/no_throw.h"
#include "base/strings.h"
#include "platform/file.h"
#include "platform/plain_file.h"
#include "update/fetch.h"
#include "update/verify.h"

namespace tolvo::update {

namespace {
// Removals of the update's own leftovers ignore their errors: a file left
// behind is found and removed by the next attempt, and the error that
// matters is the one the caller returns.
void removeQuietly(const std::filesystem::path& p) { (void)platform::RemoveFile(p); }

// move renames and counts a rename that is in place as done: its folder
// flush failed, but every reader sees the moved file, and treating it as not
// moved would leave the program file missing.
Status move(const std::filesystem::path& from, const std::filesystem::path& to) {
  Status st = platform::ReplaceDurably(from, to);
  if (!st && platform::IsReplacedNotFlushed(st.error())) return OK();
  return st;
}
Status rollback(const std::filesystem::path& exe, const std::filesystem::path& rollbackCopy);
}  // namespace

std::filesystem::path rollbackPath(const std::filesystem::path& exe, int64_t build) {
  std::filesystem::path p = exe;
  p += Str(".before-", static_cast<long long>(build), ".bak");  // ASCII
  return p;
}

std::filesystem::path failedPath(const std::filesystem::path& exe) {
  std::filesystem::path p = exe;
  p += ".failed";
  return p;
}

Result<std::filesystem::path> InstallVerified(const std::filesystem::path& exe,
                                              std::string_view manifestBytes,
                                              std::string_view image, int64_t runningBuild,
                                              std::string_view publicKey,
                                              std::string_view expectedArch, bool idle,
                                              std::string_view expectedOS) {
  return NoThrow("install", [&] {
    return installVerified(exe, manifestBytes, image, runningBuild, publicKey, expectedArch, idle,
                           expectedOS, InstallHooks{});
  });
}

Result<std::filesystem::path> installVerified(
    const std::filesystem::path& exe, std::string_view manifestBytes, std::string_view image,
    int64_t runningBuild, std::string_view publicKey, std::string_view expectedArch, bool idle,
    std::string_view expectedOS, const InstallHooks& hooks) {
  if (!idle) return Fail("a run is active");
  auto m = Verify(manifestBytes, image, publicKey, runningBuild, expectedArch, expectedOS);
  if (!m) return Fail(m.error());
  auto exeLook = platform::LookNoFollow(exe);
  if (!exeLook || !exeLook->Regular) return Fail("the installation is not a regular file");
  const std::filesystem::path backup = rollbackPath(exe, m->Build);
  if (auto look = platform::LookNoFollow(backup); look || !IsNotExist(look.error())) {
    return Fail("a rollback copy already exists for this upgrade");
  }

  std::filesystem::path folder = exe.parent_path();
  if (folder.empty()) folder = ".";
  auto staged =
      Stage(manifestBytes, image, publicKey, runningBuild, expectedArch, folder, true, expectedOS);
  if (!staged) return Fail(staged.error());
  auto fail = [&](Error err) -> Result<std::filesystem::path> {
    removeQuietly(*staged);
    return Fail(std::move(err));
  };
  if (hooks.AfterStage) hooks.AfterStage(*staged);
  // What was written is checked again as read from disk, not as held in memory.
  auto readBack = ReadRegularLimited(*staged, kMaxImageSize);
  if (!readBack) return fail(readBack.error());
  auto again = Verify(manifestBytes, *readBack, publicKey, runningBuild, expectedArch, expectedOS);
  if (!again) return fail(again.error());

  if (auto st = move(exe, backup); !st) {
    return fail(Wrap("move running executable to rollback copy", st.error()));
  }
  if (auto swap = move(*staged, exe); !swap) {
    if (auto restore = move(backup, exe); !restore) {
      return fail(Error(Str("swap failed (", swap.error().message(),
                            ") and backup restore failed (", restore.error().message(), ")")));
    }
    return fail(Wrap("install staged update", swap.error()));
  }
  return backup;
}

Status Rollback(const std::filesystem::path& exe, const std::filesystem::path& rollbackCopy) {
  return NoThrow("rollback", [&] { return rollback(exe, rollbackCopy); });
}

namespace {
Status rollback(const std::filesystem::path& exe, const std::filesystem::path& rollbackCopy) {
  auto look = platform::LookNoFollow(rollbackCopy);
  if (!look || !look->Regular) return Fail("rollback backup missing or invalid");
  const std::filesystem::path failed = failedPath(exe);
  removeQuietly(failed);
  if (platform::LookNoFollow(exe)) {
    if (auto st = move(exe, failed); !st) {
      return Fail(Wrap("move failed binary aside", st.error()));
    }
  }
  if (auto st = move(rollbackCopy, exe); !st) {
    // Putting the failed build back is a best effort: the error to report is
    // why the backup could not be restored, which is returned below.
    (void)move(failed, exe);
    return Fail(Wrap("restore backup", st.error()));
  }
  removeQuietly(failed);
  return OK();
}
}  // namespace

}  // namespace tolvo::update
