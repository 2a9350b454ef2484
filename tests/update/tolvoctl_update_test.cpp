// The publisher's commands, run as the real tolvoctl program, and a package
// they make installed over a copy of a real executable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "base/encoding.h"
#include "base/json.h"
#include "base/strings.h"
#include "fixtures.h"
#include "platform/process.h"
#include "update/install.h"
#include "update/manifest.h"
#include "update/verify.h"

namespace tolvo::update {
namespace {

using namespace testing;
namespace fs = std::filesystem;

struct CommandRun {
  int code = -1;
  std::string out, err;
};

class TolvoctlUpdateTest : public ::testing::Test {
 protected:
  // Runs a command line; every path in it comes from the test's own folder.
  CommandRun sh(const std::string& command) {
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    int status = std::system(Str(command, " >", out.string(), " 2>", err.string()).c_str());
    CommandRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }
  CommandRun tolvoctl(const std::string& args) { return sh(Str(TOLVOCTL_PATH, " update ", args)); }

  std::string keygen(const fs::path& keyFile) {
    CommandRun r = tolvoctl("keygen " + keyFile.string());
    EXPECT_EQ(r.code, 0) << r.err;
    auto doc = json::Parse(r.out);
    EXPECT_TRUE(doc.has_value()) << r.out;
    EXPECT_EQ(doc->members().size(), 1u);
    const json::Value* pub = doc->find("publicKey");
    EXPECT_NE(pub, nullptr) << r.out;
    return pub ? pub->string() : "";
  }

  TempDir dir_;
};

TEST_F(TolvoctlUpdateTest, KeygenWritesAnOwnerOnlyKeyOnce) {
  const fs::path keyFile = dir_ / "release.pem";
  const std::string pub = keygen(keyFile);
  auto raw = Base64Decode(pub);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->size(), 32u);
  struct stat st;
  ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string pem = ReadAll(keyFile);
  EXPECT_TRUE(pem.starts_with("-----BEGIN PRIVATE KEY-----")) << "the openssl tool reads it";

  CommandRun again = tolvoctl("keygen " + keyFile.string());
  EXPECT_EQ(again.code, 1);
  EXPECT_FALSE(again.err.empty());
  EXPECT_EQ(ReadAll(keyFile), pem) << "an existing key was overwritten";
}

TEST_F(TolvoctlUpdateTest, SignedManifestVerifiesAndMatchesTheOpensslTool) {
  const fs::path keyFile = dir_ / "release.pem";
  const std::string pub = keygen(keyFile);
  const fs::path image = dir_ / "tolvo-v5";
  WriteFile(image, MakeELF(62, true));

  CommandRun signed_ =
      tolvoctl(Str("sign --key ", keyFile.string(), " --build 50002 ", image.string()));
  ASSERT_EQ(signed_.code, 0) << signed_.err;
  auto doc = json::Parse(signed_.out);
  ASSERT_TRUE(doc.has_value());
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc->members()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"build", "os", "arch", "size", "sha256", "signature"}));
  auto m = ParseManifest(signed_.out);
  ASSERT_TRUE(m.has_value()) << m.error().message();
  EXPECT_EQ(m->OS, "linux");
  EXPECT_EQ(m->Arch, "amd64");
  const fs::path manifest = dir_ / "manifest.json";
  WriteFile(manifest, signed_.out);

  CommandRun ok = tolvoctl(Str("verify ", manifest.string(), " ", image.string(), " --key ", pub));
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ok.out, signed_.out);

  struct Case {
    std::string flags, want;
  };
  const std::vector<Case> refusals = {
      {" --build 50002", "build 50002 is not newer than current build 50002"},
      {" --arch 386", "manifest architecture \"amd64\" does not match \"386\""},
      {" --os windows", "unsupported OS \"linux\""},
  };
  for (const Case& c : refusals) {
    CommandRun r =
        tolvoctl(Str("verify ", manifest.string(), " ", image.string(), " --key ", pub, c.flags));
    EXPECT_EQ(r.code, 1) << c.flags;
    EXPECT_EQ(r.err, c.want + "\n") << c.flags;
  }
  const std::string otherPub = keygen(dir_ / "other.pem");
  CommandRun foreign =
      tolvoctl(Str("verify ", manifest.string(), " ", image.string(), " --key ", otherPub));
  EXPECT_EQ(foreign.err, "signature verification failed\n");

  // The same payload signed by the openssl tool: plain Ed25519 over the bytes.
  const fs::path payload = dir_ / "payload", sig = dir_ / "sig";
  WriteFile(payload, SigningPayload(*m));
  CommandRun ossl = sh(Str("openssl pkeyutl -sign -inkey ", keyFile.string(), " -rawin -in ",
                           payload.string(), " -out ", sig.string()));
  ASSERT_EQ(ossl.code, 0) << ossl.err;
  Manifest byTool = *m;
  byTool.Signature = Base64Encode(ReadAll(sig));
  EXPECT_EQ(byTool.Signature, m->Signature) << "Ed25519 signatures are deterministic";
  WriteFile(manifest, ManifestBytes(byTool));
  CommandRun toolOK =
      tolvoctl(Str("verify ", manifest.string(), " ", image.string(), " --key ", pub));
  EXPECT_EQ(toolOK.code, 0) << toolOK.err;
}

TEST_F(TolvoctlUpdateTest, SignRefusesWhatCouldNeverVerify) {
  const fs::path keyFile = dir_ / "release.pem";
  keygen(keyFile);
  const fs::path elf = dir_ / "image";
  WriteFile(elf, MakeELF(62, true));
  struct Case {
    std::string flags, want;
  };
  const std::vector<Case> cases = {
      {"--build 0", "build must be a positive integer"},
      {"--build 2 --os Linux", "unsupported OS \"Linux\""},
      {"--build 2 --arch arm64", "unsupported architecture \"arm64\""},
      {"--build 2 --os windows", "binary is not a Windows PE file"},
      {"--build 2 --arch 386", "ELF architecture does not match manifest"},
  };
  for (const Case& c : cases) {
    CommandRun r = tolvoctl(Str("sign --key ", keyFile.string(), " ", c.flags, " ", elf.string()));
    EXPECT_EQ(r.code, 1) << c.flags;
    EXPECT_EQ(r.err, c.want + "\n") << c.flags;
  }
  EXPECT_EQ(tolvoctl("sign " + elf.string()).code, 2);
  EXPECT_EQ(tolvoctl(Str("sign --key ", keyFile.string(), " --build x ", elf.string())).code, 2);
}

TEST_F(TolvoctlUpdateTest, SignedPackageInstallsOverARealExecutableAndRollsBack) {
  const fs::path keyFile = dir_ / "release.pem";
  auto pub = Base64Decode(keygen(keyFile));
  ASSERT_TRUE(pub.has_value());
  // The installed program is a copy of `false`, the new build a copy of `true`.
  const fs::path app = dir_ / "app";
  fs::create_directory(app);
  const fs::path exe = app / "tolvo-v5";
  fs::copy_file("/bin/false", exe);
  const fs::path image = dir_ / "new-build";
  fs::copy_file("/bin/true", image);

  CommandRun signed_ =
      tolvoctl(Str("sign --key ", keyFile.string(), " --build 50002 ", image.string()));
  ASSERT_EQ(signed_.code, 0) << signed_.err;
  auto backup = InstallVerified(exe, signed_.out, ReadAll(image), 50001, *pub, "amd64", true);
  ASSERT_TRUE(backup.has_value()) << backup.error().message();

  auto run = [&]() {
    platform::ProcessSpec proc;
    proc.Path = exe.string();
    auto r =
        platform::RunProcess(Context::Background().WithTimeout(std::chrono::seconds(30)), proc);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r ? r->ExitCode : -1;
  };
  EXPECT_EQ(run(), 0) << "the new build runs in place";
  ASSERT_TRUE(Rollback(exe, *backup).has_value());
  EXPECT_EQ(run(), 1) << "the old build is back";
  EXPECT_FALSE(fs::exists(*backup));
}

}  // namespace
}  // namespace tolvo::update
