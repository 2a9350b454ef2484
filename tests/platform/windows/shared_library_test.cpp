/*
 * Loads DLLs at run time: Open finds a library by name or path, and Bind looks up a symbol and
 * fills the caller's typed function pointer. The tests cover a call through a bound pointer, the
 * text of both failures, and a search that leaves out the current folder. They need a probe DLL
 * beside the test executable.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "scratch.h"

namespace tolvo::platform {
namespace {

using testing::ScratchDir;

TEST(SharedLibrary, BindsASystemFunctionThatRuns) {
  auto library = SharedLibrary::Open("kernel32.dll");
  ASSERT_TRUE(library.has_value()) << library.error().message();
  DWORD (*processId)() = nullptr;
  ASSERT_TRUE(library->Bind("GetCurrentProcessId", processId).has_value());
  EXPECT_EQ(processId(), ::GetCurrentProcessId());
}

TEST(SharedLibrary, FailuresNameTheLibraryAndTheSymbol) {
  auto missing = SharedLibrary::Open("tolvo-no-such-library.dll");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message().starts_with("load tolvo-no-such-library.dll: "))
      << missing.error().message();
  // A message longer than its prefix shows that a reason follows, without pinning words that vary
  // with the system language.
  EXPECT_GT(missing.error().message().size(),
            std::string("load tolvo-no-such-library.dll: ").size());

  auto library = SharedLibrary::Open("kernel32.dll");
  ASSERT_TRUE(library.has_value()) << library.error().message();
  void (*fn)() = nullptr;
  Status bound = library->Bind("TolvoNoSuchFunction", fn);
  ASSERT_FALSE(bound.has_value());
  EXPECT_TRUE(bound.error().message().starts_with("resolve TolvoNoSuchFunction in kernel32.dll: "))
      << bound.error().message();
}

// A file named like the library in the current folder is never loaded: that
// folder may hold anything a user downloaded.
TEST(SharedLibrary, NeverLoadsFromTheCurrentFolder) {
  auto self = ExecutablePath();
  ASSERT_TRUE(self.has_value()) << self.error().message();
  ScratchDir dir;
  const std::filesystem::path copy = dir / "tolvo-probe.dll";
  std::filesystem::copy_file(self->parent_path() / "platform_probe_library.dll", copy);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto byName = SharedLibrary::Open("tolvo-probe.dll");
  // The current folder is shared by the whole process, so it is put back before anything is
  // checked.
  std::filesystem::current_path(before);
  EXPECT_FALSE(byName.has_value());

  // The same copy loads by its full path, so the refusal above came from the search and not from
  // an unusable DLL.
  auto byPath = SharedLibrary::Open(PathToUTF8(copy));
  ASSERT_TRUE(byPath.has_value()) << byPath.error().message();
  int (*probe)() = nullptr;
  ASSERT_TRUE(byPath->Bind("tolvoProbe", probe).has_value());
  EXPECT_EQ(probe(), 7);
}

}  // namespace
}  // namespace tolvo::platform
