/*
 * Runs a small probe program in a fresh process and compares its output to see when libcurl and
 * libssl are loaded, and what is reported when libcurl cannot be used. A new process is needed
 * because libraries already loaded in the test process would hide the moment of loading. One test
 * serves a real page; the other steers the loader to unusable libraries through LD_LIBRARY_PATH.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/context.h"
#include "https_server.h"
#include "platform/process.h"
#include "testing/scratch_dir.h"

namespace tolvo::net {
namespace {

using testing::ScratchDir;
using testsupport::HttpsServer;

// runFirstUse runs the probe program on `url` with `env` added to its
// environment, and returns its four lines.
std::string runFirstUse(const std::string& url, const std::string& caFile,
                        std::vector<std::pair<std::string, std::string>> env = {}) {
  platform::ProcessSpec proc;
  proc.Path = TOLVO_FIRST_USE_PROGRAM;
  proc.Args = {url};
  if (!caFile.empty()) proc.Args.push_back(caFile);
  proc.Env = std::move(env);
  auto r = platform::RunProcess(Context::Background().WithTimeout(std::chrono::seconds(60)), proc);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  // The empty string keeps the caller's comparison failing without touching a missing result.
  if (!r) return "";
  EXPECT_EQ(r->ExitCode, 0) << r->Output;
  return r->Output;
}

TEST(FirstUse, LibcurlAndLibsslAreLoadedByTheFirstURLCheckNotAtStart) {
  HttpsServer srv;
  srv.ServeFile("/reading", "42");
  EXPECT_EQ(runFirstUse(srv.BaseURL() + "/reading", srv.CAFile()),
            "before: libcurl no, libssl no\n"
            "url: ok\n"
            "get: 200 42\n"
            "after: libcurl yes, libssl yes\n");
}

TEST(FirstUse, AnUnusableLibcurlFailsTheURLCheckAndTheRequestWithItsCause) {
  ScratchDir dir;
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // probe starts.
  std::ofstream(dir / "libcurl.so.4", std::ios::binary) << std::string(100, 'x');
  const std::string garbage = (dir / "libcurl.so.4").string();
  struct Case {
    std::string libraryPath;
    std::string cause;
  };
  // One row for each stage: loading the file, resolving a function, and checking the version.
  const Case cases[] = {
      {dir.path().string(), "load libcurl.so.4: " + garbage + ": invalid ELF header"},
      {TOLVO_CURL_STAND_IN_DIR,
       "resolve curl_global_init in libcurl.so.4: undefined symbol: curl_global_init"},
      {TOLVO_OLD_CURL_STAND_IN_DIR, "libcurl 7.85.0 or later is needed, found 7.74.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.libraryPath);
    const std::string unavailable = "https is not available: " + c.cause + " (unavailable)";
    // No server is needed, because both the URL check and the request fail with the same cause
    // before connecting.
    EXPECT_EQ(runFirstUse("https://127.0.0.1:9/reading", "", {{"LD_LIBRARY_PATH", c.libraryPath}}),
              "before: libcurl no, libssl no\n"
              "url: " +
                  unavailable +
                  "\n"
                  "get: https request failed: " +
                  unavailable +
                  "\n"
                  "after: libcurl no, libssl no\n");
  }
}

}  // namespace
}  // namespace tolvo::net
