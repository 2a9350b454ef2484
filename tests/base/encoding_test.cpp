#include "base/encoding.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

TEST(Hex, EncodeDecode) {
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
  for (const char* bad :
       {"Zm8", "Zm8=\n", "Zm9=", "Zg", "Z===", "Zm8=Zm8=", "Zm-v", "Zm8 ", "Zg=a", "Zg==="}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
  EXPECT_EQ(Base64Decode("Zm-v").error().message(), "illegal base64 data at input byte 2");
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
