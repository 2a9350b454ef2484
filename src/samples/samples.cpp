/*
 * Serves the generated table kEmbedded: All wraps it in a span, and both Read, by exact name, and
 * WriteAll, in table order, go through that span.
 */
#include "samples/samples.h"

#include <fstream>
#include <system_error>

#include "base/quote.h"
#include "base/strings.h"
#include "platform/text_path.h"
#include "samples/embedded.h"

namespace tolvo::samples {

std::span<const Sample> All() { return std::span<const Sample>(kEmbedded, kSampleCount); }

Result<std::string_view> Read(std::string_view name) {
  for (const Sample& s : All()) {
    if (s.Name == name) return s.Bytes;
  }
  return Fail(Error(Str("unknown sample ", Quote(name)), &kNotExist));
}

Status WriteAll(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Fail(Str("create ", folder.string(), ": ", ec.message()));
  for (const Sample& s : All()) {
    std::filesystem::path path = folder / platform::PathFromUTF8(s.Name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(s.Bytes.data(), static_cast<std::streamsize>(s.Bytes.size()));
    // Closed before the test so that a failed flush is reported too. WriteAll stops at the first
    // failure and leaves the files already written in place.
    out.close();
    if (!out) return Fail(Str("write ", path.string(), ": cannot write file"));
  }
  return OK();
}

}  // namespace tolvo::samples
