#include <zip.h>

#include <memory>

#include "base/no_throw.h"
#include "base/strings.h"
#include "xlsx/package.h"
#include "xlsx/workbook.h"
#include "xlsx/xlsx.h"

namespace tolvo::xlsx {
namespace {

struct ArchiveDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};

}  // namespace

Result<std::vector<Sheet>> Read(std::string_view bytes) {
  if (bytes.empty()) return Fail("xlsx: empty input");
  if (bytes.size() > static_cast<size_t>(kMaxInputBytes)) {
    return Fail(Str("xlsx: input of ", bytes.size(), " bytes exceeds limit of ", kMaxInputBytes));
  }
  zip_error_t err;
  zip_error_init(&err);
  auto notZip = [&err] {
    Error cause(zip_error_strerror(&err));
    zip_error_fini(&err);
    return Fail(Error(Str("xlsx: not a valid zip archive: ", cause.message()), cause));
  };
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (src == nullptr) return notZip();
  std::unique_ptr<zip_t, ArchiveDiscard> archive(zip_open_from_source(src, ZIP_RDONLY, &err));
  if (!archive) {
    zip_source_free(src);
    return notZip();
  }
  zip_error_fini(&err);
  // The limits bound what a workbook may cost; running out of memory below
  // them is still an error of this reader, never an exception.
  return NoThrow("xlsx", [&]() -> Result<std::vector<Sheet>> {
    auto pkg = loadPackage(archive.get(), bytes);
    if (!pkg.has_value()) return Fail(pkg.error());
    archive.reset();  // the parts are copies; the archive is no longer needed
    return readWorkbook(pkg.value());
  });
}

}  // namespace tolvo::xlsx
