// Header readers for the two program-image formats a package may carry: PE/COFF
// (the Windows build) and ELF (the Linux build). Each checks only the headers
// and tables that locate the image's parts, within the bytes given.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace tolvo::update {

struct PEImage {
  uint16_t Machine = 0;  // the COFF file header's machine field
  uint16_t Sections = 0;
  bool PE32Plus = false;  // optional header magic 0x20B
};

// ParsePE reads the DOS header, the PE signature, the COFF file header, the
// optional header's magic and the section table.
Result<PEImage> ParsePE(std::string_view image);

// expectedMachine maps "386" to 0x014C and "amd64" to 0x8664; anything else
// is unsupported.
std::optional<uint16_t> expectedMachine(std::string_view arch);

struct ELFImage {
  uint16_t Machine = 0;  // e_machine
  bool Class64 = false;
  uint16_t Type = 0;  // e_type: 2 executable, 3 shared object (position independent)
};

// ParseELF reads the identification, the file header and the bounds of the
// program and section header tables. Only executable images (ET_EXEC, ET_DYN)
// with a program header table pass.
Result<ELFImage> ParseELF(std::string_view image);

// expectedELFMachine maps "386" to 3 (EM_386) and "amd64" to 62 (EM_X86_64).
std::optional<uint16_t> expectedELFMachine(std::string_view arch);

}  // namespace tolvo::update
