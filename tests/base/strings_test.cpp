#include "base/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvo {
namespace {

// The size asked for is the size kept, whether the text grows from its
// built-in room, grows by less than it doubles, or shrinks; the bytes that
// were there stay.
TEST(ResizeForOverwrite, KeepsExactlyTheSizeAskedFor) {
  for (size_t from : {size_t(0), size_t(5), size_t(15), size_t(16), size_t(100), size_t(4096)}) {
    for (size_t to : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(29),
                      size_t(31), from + 1, from * 3 / 2 + 1, 2 * from + 5}) {
      std::string s(from, 'k');
      s.shrink_to_fit();
      ResizeForOverwrite(s, to);
      ASSERT_EQ(s.size(), to) << from << " to " << to;
      EXPECT_EQ(s.c_str()[to], '\0') << from << " to " << to;
      EXPECT_EQ(s.substr(0, std::min(from, to)), std::string(std::min(from, to), 'k'));
    }
  }
}

}  // namespace
}  // namespace tolvo
