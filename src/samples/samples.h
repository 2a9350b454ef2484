// The five built-in sample workbooks, compiled into the program and opened by
// name. They are produced at build time by generate_samples with fixed zip
// time stamps and entry order, so their bytes, and therefore the book ids
// they open as, never change between builds.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.h"

namespace tolvo::samples {

inline constexpr size_t kSampleCount = 5;

// The sample listed and selected by default, used by the desktop self-test.
inline constexpr std::string_view kDefaultSample = "05-sections.xlsx";

struct Sample {
  std::string_view Name;   // "01-clean.xlsx", ...
  std::string_view Bytes;  // the workbook file
};

// All lists the samples in their display order: "01-clean.xlsx",
// "02-renamed.xlsx", "03-changed.xlsx", "04-ambiguous.xlsx",
// "05-sections.xlsx".
std::span<const Sample> All();

// Read returns the bytes of the sample of that exact name; an unknown name
// fails with "unknown sample %q" (an error of kind kNotExist).
Result<std::string_view> Read(std::string_view name);

// WriteAll writes every sample into the folder (created when missing) under
// its own name, replacing files of those names.
Status WriteAll(const std::filesystem::path& folder);

}  // namespace tolvo::samples
