/*
 * Checks that SharedLibrary loads a library at run time, binds its functions to typed pointers and
 * keeps working after a move. The failure table fixes the exact messages, since they are what
 * tells a user which library or function is missing.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>

#include "testing/scratch_dir.h"

namespace tolvo::platform {
namespace {

using testing::ScratchDir;

TEST(SharedLibrary, BindsAFunctionThatRunsAndOutlivesAMove) {
  auto opened = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  SharedLibrary library = std::move(*opened);
  // Asking the emptied object must give an error, not a lookup through a handle it gave away.
  EXPECT_FALSE(opened->Symbol("strlen").has_value());  // the moved-from one owns nothing
  size_t (*length)(const char*) = nullptr;
  ASSERT_TRUE(library.Bind("strlen", length).has_value());
  EXPECT_EQ(length("meter"), 5u);
  EXPECT_EQ(library.FileName(), "libc.so.6");
}

TEST(SharedLibrary, FailuresNameTheLibraryTheSymbolAndTheReason) {
  ScratchDir dir;
  const std::string notALibrary = (dir / "libreadings.so.1").string();
  // 100 bytes of "x" lack the ELF header, so the loader finds the file but rejects it.
  std::ofstream(notALibrary, std::ios::binary) << std::string(100, 'x');

  struct Case {
    std::string library;
    std::string symbol;  // empty: only opening is tried
    std::string want;
  };
  // The explicit lengths keep the NUL inside: "libc.so.6" is 9 characters, so 11 takes in the NUL
  // and the "x". Cut at the NUL, those names would match the real library and the real strlen, and
  // both calls would wrongly succeed.
  const Case cases[] = {
      {"libtolvo-no-such-library.so.1", "",
       "load libtolvo-no-such-library.so.1: cannot open shared object file: No such file or "
       "directory"},
      // Found, but no library: the loader's reason, without the name twice.
      {notALibrary, "", "load " + notALibrary + ": invalid ELF header"},
      {"", "", "load : invalid library name"},
      {std::string("libc.so.6\0x", 11), "",
       "load " + std::string("libc.so.6\0x", 11) + ": invalid library name"},
      {"libc.so.6", "tolvo_no_such_function",
       "resolve tolvo_no_such_function in libc.so.6: undefined symbol: tolvo_no_such_function"},
      {"libc.so.6", std::string("strlen\0x", 8),
       "resolve " + std::string("strlen\0x", 8) + " in libc.so.6: invalid symbol name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library + " " + c.symbol);
    auto library = SharedLibrary::Open(c.library);
    if (c.symbol.empty()) {
      ASSERT_FALSE(library.has_value());
      EXPECT_EQ(library.error().message(), c.want);
      continue;
    }
    ASSERT_TRUE(library.has_value()) << library.error().message();
    void (*fn)() = nullptr;
    Status bound = library->Bind(c.symbol, fn);
    ASSERT_FALSE(bound.has_value());
    EXPECT_EQ(bound.error().message(), c.want);
    // A failed Bind leaves the pointer null, so a caller can still test it.
    EXPECT_EQ(fn, nullptr);
  }
}

}  // namespace
}  // namespace tolvo::platform
