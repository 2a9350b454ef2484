/*
 * Reads PE and ELF headers from a byte view, checking that the tables they point to lie inside it.
 * Each parser works from the front: a fixed-size header is proven present, its fields give the
 * place of the next part, and tableFits must accept that part before it is read. The byte readers
 * do no checks of their own, so this order is what keeps reads in range. Whether the machine value
 * suits an architecture is left to the caller, who can compare it with the expected-machine
 * lookups.
 */
#include "update/image_format.h"

namespace tolvo::update {

namespace {

// Little- or big-endian reads at an offset the caller has bounds-checked.
uint16_t le16(std::string_view b, size_t off) {
  // The casts to uint8_t stop a byte of 0x80 or more from being sign-extended where char is
  // signed. The bytes 64 86 give 0x8664.
  return static_cast<uint16_t>(static_cast<uint8_t>(b[off]) | static_cast<uint8_t>(b[off + 1])
                                                                  << 8);
}
uint32_t le32(std::string_view b, size_t off) {
  return static_cast<uint32_t>(le16(b, off)) | static_cast<uint32_t>(le16(b, off + 2)) << 16;
}

// Picks the byte order at run time, since an ELF file declares its own; wider reads are built from
// narrower ones, so the order is decided the same way at each width.
struct Endian {
  bool big = false;
  uint16_t u16(std::string_view b, size_t off) const {
    if (!big) return le16(b, off);
    return static_cast<uint16_t>(static_cast<uint8_t>(b[off]) << 8 |
                                 static_cast<uint8_t>(b[off + 1]));
  }
  uint32_t u32(std::string_view b, size_t off) const {
    if (!big) return le32(b, off);
    return static_cast<uint32_t>(u16(b, off)) << 16 | u16(b, off + 2);
  }
  uint64_t u64(std::string_view b, size_t off) const {
    if (!big)
      return static_cast<uint64_t>(u32(b, off)) | static_cast<uint64_t>(u32(b, off + 4)) << 32;
    return static_cast<uint64_t>(u32(b, off)) << 32 | u32(b, off + 4);
  }
};

// A table of count entries of entrySize bytes at offset lies inside the image.
bool tableFits(uint64_t offset, uint64_t count, uint64_t entrySize, size_t size) {
  // Must come first, because size - offset would wrap round for an offset past the end. With size
  // 100 and offset 90, one entry of 20 bytes fails, as 20 is more than the 10 left.
  if (offset > size) return false;
  return count * entrySize <= size - offset;  // count and entrySize are 16-bit
}

constexpr size_t kDOSHeaderSize = 64;
constexpr size_t kCOFFHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint16_t kPE32Magic = 0x10B;
constexpr uint16_t kPE32PlusMagic = 0x20B;
// The optional header up to and including NumberOfRvaAndSizes.
constexpr uint16_t kPE32MinOptional = 96;
constexpr uint16_t kPE32PlusMinOptional = 112;

}  // namespace

Result<PEImage> ParsePE(std::string_view b) {
  // The 64 bytes also cover the four-byte field at 0x3C read next.
  if (b.size() < kDOSHeaderSize || b[0] != 'M' || b[1] != 'Z') return Fail("no DOS header");
  const uint64_t peOffset = le32(b, 0x3C);
  if (!tableFits(peOffset, 1, 4 + kCOFFHeaderSize, b.size())) return Fail("PE header out of range");
  // The explicit length is needed because the signature contains two zero bytes, where a plain
  // literal would end early.
  if (b.substr(peOffset, 4) != std::string_view("PE\0\0", 4)) return Fail("no PE signature");
  const size_t coff = peOffset + 4;
  PEImage img;
  img.Machine = le16(b, coff);
  img.Sections = le16(b, coff + 2);
  const uint16_t optionalSize = le16(b, coff + 16);
  const size_t optional = coff + kCOFFHeaderSize;
  // At least two bytes must be there for the magic; the minimum for each format is checked once
  // the magic is known.
  if (optionalSize < 2 || !tableFits(optional, 1, optionalSize, b.size())) {
    return Fail("PE optional header out of range");
  }
  const uint16_t magic = le16(b, optional);
  if (magic == kPE32Magic) {
    if (optionalSize < kPE32MinOptional) return Fail("PE optional header too short");
  } else if (magic == kPE32PlusMagic) {
    if (optionalSize < kPE32PlusMinOptional) return Fail("PE optional header too short");
    img.PE32Plus = true;
  } else {
    return Fail("unknown PE optional header magic");
  }
  // The section table follows the declared optional header size, not the minimum. With the PE
  // header at 128 and an optional size of 240, it starts at 128 + 4 + 20 + 240 = 392.
  const size_t sections = optional + optionalSize;
  if (!tableFits(sections, img.Sections, kSectionHeaderSize, b.size())) {
    return Fail("PE section table out of range");
  }
  for (size_t i = 0; i < img.Sections; ++i) {
    const size_t s = sections + i * kSectionHeaderSize;
    const uint32_t rawSize = le32(b, s + 16);
    const uint32_t rawOffset = le32(b, s + 20);
    // A section with no raw data, such as uninitialised data, occupies nothing in the file, so its
    // offset is not checked. A 32-bit size with a count of 1 cannot overflow the product.
    if (rawSize != 0 && !tableFits(rawOffset, 1, rawSize, b.size())) {
      return Fail("PE section data out of range");
    }
  }
  return img;
}

std::optional<uint16_t> expectedMachine(std::string_view arch) {
  if (arch == "386") return 0x014C;
  if (arch == "amd64") return 0x8664;
  return std::nullopt;
}

Result<ELFImage> ParseELF(std::string_view b) {
  constexpr size_t kIdentSize = 16;
  // The literal is split because E is a hex digit and would otherwise be taken into the \x7f
  // escape.
  if (b.size() < kIdentSize || b.substr(0, 4) !=
                                   "\x7f"
                                   "ELF")
    return Fail("no ELF identification");
  const uint8_t cls = static_cast<uint8_t>(b[4]);
  const uint8_t data = static_cast<uint8_t>(b[5]);
  const uint8_t version = static_cast<uint8_t>(b[6]);
  if (cls != 1 && cls != 2) return Fail("unknown ELF class");
  if (data != 1 && data != 2) return Fail("unknown ELF data encoding");
  if (version != 1) return Fail("unknown ELF version");
  ELFImage img;
  img.Class64 = cls == 2;
  const Endian e{data == 2};
  const size_t headerSize = img.Class64 ? 64 : 52;
  // This one check covers all the fixed reads below: the last ends at byte 62 of 64, or 50 of 52
  // in the 32-bit layout.
  if (b.size() < headerSize) return Fail("ELF header truncated");
  img.Type = e.u16(b, 16);
  img.Machine = e.u16(b, 18);
  if (e.u32(b, 20) != 1) return Fail("unknown ELF version");
  uint64_t phoff, shoff;
  size_t at;  // offset of e_ehsize
  if (img.Class64) {
    phoff = e.u64(b, 32);
    shoff = e.u64(b, 40);
    at = 52;
  } else {
    phoff = e.u32(b, 28);
    shoff = e.u32(b, 32);
    at = 40;
  }
  const uint16_t ehsize = e.u16(b, at);
  const uint16_t phentsize = e.u16(b, at + 2);
  const uint16_t phnum = e.u16(b, at + 4);
  const uint16_t shentsize = e.u16(b, at + 6);
  const uint16_t shnum = e.u16(b, at + 8);
  if (ehsize < headerSize) return Fail("ELF header size invalid");
  if (img.Type != 2 && img.Type != 3) return Fail("ELF file is not an executable");
  const uint16_t wantPh = img.Class64 ? 56 : 32;
  const uint16_t wantSh = img.Class64 ? 64 : 40;
  // For a 64-bit image with phoff 64 and 9 entries of 56 bytes, the table ends at 568, so a
  // shorter image is refused.
  if (phnum == 0 || phentsize != wantPh || !tableFits(phoff, phnum, phentsize, b.size())) {
    return Fail("ELF program header table invalid");
  }
  // Section headers are optional in an executable, so a zero offset or count skips the check.
  if (shoff != 0 && shnum != 0 &&
      (shentsize != wantSh || !tableFits(shoff, shnum, shentsize, b.size()))) {
    return Fail("ELF section header table invalid");
  }
  return img;
}

std::optional<uint16_t> expectedELFMachine(std::string_view arch) {
  if (arch == "386") return 3;
  if (arch == "amd64") return 62;
  return std::nullopt;
}

}  // namespace tolvo::update
