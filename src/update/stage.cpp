#include "base/encoding.h"
#include "base/no_throw.h"
#include "base/strings.h"
#include "platform/file.h"
#include "platform/plain_file.h"
#include "platform/text_path.h"
#include "update/install.h"
#include "update/verify.h"

namespace tolvo::update {

std::string stagedName(int64_t build, std::string_view sha256) {
  return Str("tolvo-update-", static_cast<long long>(build), "-", sha256.substr(0, 12),
             kExecutableSuffix);
}

namespace {

Result<std::filesystem::path> stage(std::string_view manifestBytes, std::string_view image,
                                    std::string_view publicKey, int64_t runningBuild,
                                    std::string_view expectedArch,
                                    const std::filesystem::path& stagingDir, bool idle,
                                    std::string_view expectedOS) {
  if (!idle) return Fail("update staging refused: application is not idle");
  auto m = Verify(manifestBytes, image, publicKey, runningBuild, expectedArch, expectedOS);
  if (!m) return Fail(m.error());
  if (stagingDir.empty()) return Fail("staging directory is required");
  if (auto st = platform::MakeOwnerDirs(stagingDir); !st) return Fail(st.error());
  const std::filesystem::path staged =
      stagingDir / platform::PathFromUTF8(stagedName(m->Build, m->SHA256));
  if (auto look = platform::LookNoFollow(staged); look) {
    return Fail("staged update already exists");
  } else if (!IsNotExist(look.error())) {
    return Fail(look.error());
  }

  auto suffix = RandomBytes(8);
  if (!suffix) return Fail(suffix.error());
  auto file = platform::NewFile::CreateExclusive(
      stagingDir / platform::PathFromUTF8(Str(".staging-", HexEncode(*suffix))));
  if (!file) return Fail(file.error());
  const std::filesystem::path temp = file->path();
  auto fail = [&](Error err) -> Result<std::filesystem::path> {
    // Cleaning up after a failed stage ignores its own errors: the caller is
    // given the error that stopped the stage, unchanged.
    if (file->isOpen()) (void)file->Close();
    (void)platform::RemoveFile(temp);
    return Fail(std::move(err));
  };
  // The staged image becomes the program that is started next; on systems
  // with permission bits it must be executable (by its owner only).
  std::error_code ec;
  std::filesystem::permissions(temp, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  if (ec) return fail(Error(Str("chmod ", temp.string(), ": ", ec.message())));
  if (auto st = file->WriteAll(image); !st) return fail(st.error());
  if (auto st = file->Sync(); !st) return fail(st.error());
  if (auto st = file->Close(); !st) return fail(st.error());
  if (auto st = platform::ReplaceDurably(temp, staged); !st) {
    // In place but not flushed: the staged file is there, and a staged file
    // left behind would refuse every later try as already staged.
    if (platform::IsReplacedNotFlushed(st.error())) (void)platform::RemoveFile(staged);
    return fail(st.error());
  }
  return staged;
}

}  // namespace

Result<std::filesystem::path> Stage(std::string_view manifestBytes, std::string_view image,
                                    std::string_view publicKey, int64_t runningBuild,
                                    std::string_view expectedArch,
                                    const std::filesystem::path& stagingDir, bool idle,
                                    std::string_view expectedOS) {
  return NoThrow("stage", [&] {
    return stage(manifestBytes, image, publicKey, runningBuild, expectedArch, stagingDir, idle,
                 expectedOS);
  });
}

}  // namespace tolvo::update
