/*
 * Pins the hex, Base64 and digest helpers to exact output and exact error texts. Base64 is checked
 * on short texts first, then on texts long enough for the table path, where a fault must still be
 * reported at the right byte.
 */
#include "base/encoding.h"

#include <gtest/gtest.h>

#include "base/strings.h"

namespace tolvo {
namespace {

TEST(Hex, EncodeDecode) {
  // The length 3 is passed because the leading zero byte would otherwise end the literal and give
  // an empty string.
  EXPECT_EQ(HexEncode(std::string("\x00\xab\xff", 3)), "00abff");
  auto d = HexDecode("00ABff");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(*d, std::string("\x00\xab\xff", 3));
  EXPECT_EQ(HexDecode("0g").error().message(), "encoding/hex: invalid byte: U+0067 'g'");
  EXPECT_EQ(HexDecode("abc").error().message(), "encoding/hex: odd length hex string");
}

TEST(Base64, StrictStandardWithPadding) {
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    auto d = Base64Decode(Base64Encode(s));
    ASSERT_TRUE(d.has_value()) << s;
    EXPECT_EQ(*d, s);
  }
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  // "Zm9=" differs from the valid "Zm8=" in unused bits: '9' is 61 (111101), and its last two
  // bits, which belong to no byte, must be zero.
  for (const char* bad :
       {"Zm8", "Zm8=\n", "Zm9=", "Zg", "Z===", "Zm8=Zm8=", "Zm-v", "Zm8 ", "Zg=a", "Zg==="}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
  EXPECT_EQ(Base64Decode("Zm-v").error().message(), "illegal base64 data at input byte 2");
}

// Long texts take the table path: every byte value, every tail length, and
// illegal bytes deep inside must come out as from the strict decoder.
TEST(Base64, LongTextsAndTheirFaults) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string text =
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BB"
      "QkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKD"
      "hIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TF"
      "xsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";
  EXPECT_EQ(Base64Encode(all), text);
  auto d = Base64Decode(text);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(*d, all);
  // Lengths 0 to 256 pass through each remainder modulo 3, so texts with no, one and two padding
  // signs are all covered.
  for (size_t n = 0; n <= all.size(); ++n) {
    auto back = Base64Decode(Base64Encode(all.substr(0, n)));
    ASSERT_TRUE(back.has_value()) << n;
    EXPECT_EQ(*back, all.substr(0, n));
  }
  struct Fault {
    size_t at;
    char c;
    size_t reported;
  };
  // The text ends in "/w==". Turning 'w' (110000) into 'x' (110001) sets an unused bit and is
  // reported at that character. Turning the last '=' into 'A' is reported one byte earlier, at the
  // '=' left without its partner.
  for (Fault f : {Fault{100, '-', 100}, Fault{201, '=', 201}, Fault{3, '\n', 3},
                  Fault{text.size() - 3, 'x', text.size() - 3},
                  Fault{text.size() - 1, 'A', text.size() - 2}}) {
    std::string bad = text;
    bad[f.at] = f.c;
    auto r = Base64Decode(bad);
    ASSERT_FALSE(r.has_value()) << f.at;
    EXPECT_EQ(r.error().message(), Str("illegal base64 data at input byte ", f.reported)) << f.at;
  }
}

TEST(Digest, Sha256AndRandom) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  auto a = NewRandomID();
  auto b = NewRandomID();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace tolvo
