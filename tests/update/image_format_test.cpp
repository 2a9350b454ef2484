/*
 * Checks the parsers that read machine and word size from PE and ELF headers, and the mapping from
 * architecture names to machine numbers. The fixture builders supply good images; the refusal
 * tests spoil a header field, cut the file short or pass the other format, and expect no result.
 * The edits use fixed offsets into the builders' layout, so a change to MakePE or MakeELF must be
 * carried over here.
 */
#include "update/image_format.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace tolvo::update {
namespace {

using testing::kMachine386;
using testing::kMachineAMD64;
using testing::MakeELF;
using testing::MakePE;
using testing::put16;
using testing::put32;
using testing::put64;

TEST(ParsePE, ReadsPE32AndPE32Plus) {
  auto pe32 = ParsePE(MakePE(kMachine386, false));
  ASSERT_TRUE(pe32.has_value()) << pe32.error().message();
  EXPECT_EQ(pe32->Machine, kMachine386);
  EXPECT_FALSE(pe32->PE32Plus);
  auto pe64 = ParsePE(MakePE(kMachineAMD64, true));
  ASSERT_TRUE(pe64.has_value()) << pe64.error().message();
  EXPECT_EQ(pe64->Machine, kMachineAMD64);
  EXPECT_TRUE(pe64->PE32Plus);
  EXPECT_EQ(pe64->Sections, 1);
}

TEST(ParsePE, RefusesBrokenHeaders) {
  const std::string good = MakePE(kMachineAMD64, true);
  struct Case {
    std::string name;
    std::string image;
  };
  auto with = [&](auto edit) {
    std::string b = good;
    edit(b);
    return b;
  };
  // The COFF header starts at 0x44, the optional header at 0x58 and the section table at 0x58 +
  // 240 = 0x148. In a file of 0x400 bytes, section data moved to 0x3FF would end at 0x5FF, and 40
  // section headers of 40 bytes need 0x640 bytes. An offset of 0xFFFFFFF0 also catches a bounds
  // check that wraps in 32 bits.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"elf image", MakeELF(62, true)},
      {"no MZ", with([](std::string& b) { b[0] = 'Z'; })},
      {"short DOS header", good.substr(0, 63)},
      {"PE offset past end", with([](std::string& b) { put32(b, 0x3C, 0xFFFFFFF0); })},
      {"no PE signature", with([](std::string& b) { b[0x41] = 'X'; })},
      {"COFF header cut", good.substr(0, 0x44 + 10)},
      {"unknown optional magic", with([](std::string& b) { put16(b, 0x58, 0x107); })},
      {"optional header too short", with([](std::string& b) { put16(b, 0x44 + 16, 64); })},
      {"section table past end", with([](std::string& b) { put16(b, 0x44 + 2, 40); })},
      {"section data past end", with([](std::string& b) { put32(b, 0x58 + 240 + 20, 0x3FF); })},
      {"truncated file", good.substr(0, 0x300)},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParsePE(c.image).has_value()) << c.name;
}

TEST(ParseELF, ReadsBothClasses) {
  auto e64 = ParseELF(MakeELF(62, true));
  ASSERT_TRUE(e64.has_value()) << e64.error().message();
  EXPECT_EQ(e64->Machine, 62);
  EXPECT_TRUE(e64->Class64);
  auto e32 = ParseELF(MakeELF(3, false));
  ASSERT_TRUE(e32.has_value()) << e32.error().message();
  EXPECT_EQ(e32->Machine, 3);
  EXPECT_FALSE(e32->Class64);
}

TEST(ParseELF, ReadsBigEndianMachine) {
  std::string b = MakeELF(0, true);
  b[5] = 2;               // big endian: every field is read the other way round
  b[16] = 0, b[17] = 3;   // e_type
  b[18] = 0, b[19] = 62;  // e_machine
  b[20] = 0, b[21] = 0, b[22] = 0, b[23] = 1;
  // Reversed from a copy, since writing in place would overwrite bytes still to be read.
  std::string le = b.substr(32, 8);
  for (int i = 0; i < 8; ++i) b[32 + i] = le[7 - i];  // e_phoff
  // Header size, entry sizes and program header count. Left unswapped, the header size 64 would
  // read as 0x4000 = 16384.
  for (size_t off : {52, 54, 56, 58}) std::swap(b[off], b[off + 1]);
  auto e = ParseELF(b);
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ(e->Machine, 62);
}

TEST(ParseELF, RefusesBrokenHeaders) {
  const std::string good = MakeELF(62, true);
  auto with = [&](auto edit) {
    std::string b = good;
    edit(b);
    return b;
  };
  struct Case {
    std::string name;
    std::string image;
  };
  // The good image has 64 + 56 + 30 + 64 = 214 bytes. A section table at 64 with 200 entries of 64
  // bytes would end at 12864.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"pe image", MakePE(kMachineAMD64, true)},
      {"bad magic", with([](std::string& b) { b[1] = 'e'; })},
      {"unknown class", with([](std::string& b) { b[4] = 3; })},
      {"unknown data encoding", with([](std::string& b) { b[5] = 0; })},
      {"header cut", good.substr(0, 40)},
      {"relocatable object", with([](std::string& b) { put16(b, 16, 1); })},
      {"core file", with([](std::string& b) { put16(b, 16, 4); })},
      {"no program headers", with([](std::string& b) { put16(b, 56, 0); })},
      {"program header size", with([](std::string& b) { put16(b, 54, 32); })},
      {"program headers past end", with([](std::string& b) { put64(b, 32, 1 << 20); })},
      {"section headers past end", with([](std::string& b) {
         put64(b, 40, 64);
         put16(b, 60, 200);
       })},
      {"header size too small", with([](std::string& b) { put16(b, 52, 10); })},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseELF(c.image).has_value()) << c.name;
}

TEST(ExpectedMachine, MapsTheTwoArchitectures) {
  EXPECT_EQ(expectedMachine("386"), kMachine386);
  EXPECT_EQ(expectedMachine("amd64"), kMachineAMD64);
  EXPECT_EQ(expectedELFMachine("386"), 3);
  EXPECT_EQ(expectedELFMachine("amd64"), 62);
  // Names must match exactly: no case folding, no aliases and no trimming of the trailing space in
  // the last one.
  for (std::string_view a : {"AMD64", "arm64", "x86_64", "", "386 "}) {
    EXPECT_FALSE(expectedMachine(a).has_value()) << a;
    EXPECT_FALSE(expectedELFMachine(a).has_value()) << a;
  }
}

}  // namespace
}  // namespace tolvo::update
