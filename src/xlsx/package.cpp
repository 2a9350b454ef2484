#include "xlsx/package.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "xlsx/path.h"

namespace tolvo::xlsx {
namespace {

struct FileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

Error zipCause(zip_error_t* err) { return Error(zip_error_strerror(err)); }

bool isMacroName(std::string_view lower) {
  return lower.find("vbaproject") != std::string_view::npos ||
         (lower.ends_with(".bin") && lower.find("vba") != std::string_view::npos);
}

uint64_t le(std::string_view b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// centralNames reads the entry names straight from the central directory.
// The zip layer turns a NUL byte inside a name into a space, which would hide
// an unsafe name; these bytes are the names as stored. Empty when the
// directory cannot be walked here (the zip layer's names are used then).
std::vector<std::string> centralNames(std::string_view b) {
  std::vector<std::string> names;
  if (b.size() < 22) return names;
  size_t eocd = std::string_view::npos;
  const size_t lowest = b.size() > 22 + 65535 ? b.size() - 22 - 65535 : 0;
  for (size_t at = b.size() - 22;; --at) {
    if (le(b, at, 4) == 0x06054b50 && at + 22 + le(b, at + 20, 2) <= b.size()) {
      eocd = at;
      break;
    }
    if (at == lowest) return names;
  }
  uint64_t count = le(b, eocd + 10, 2);
  uint64_t offset = le(b, eocd + 16, 4);
  if (count == 0xffff || offset == 0xffffffff) {
    if (eocd < 20 || le(b, eocd - 20, 4) != 0x07064b50) return names;
    uint64_t rec = le(b, eocd - 20 + 8, 8);
    if (rec > b.size() || b.size() - rec < 56 || le(b, rec, 4) != 0x06064b50) return names;
    count = le(b, rec + 32, 8);
    offset = le(b, rec + 48, 8);
  }
  if (count > static_cast<uint64_t>(kMaxEntries)) return names;
  for (uint64_t i = 0; i < count; ++i) {
    if (offset > b.size() || b.size() - offset < 46 || le(b, offset, 4) != 0x02014b50) return {};
    const uint64_t n = le(b, offset + 28, 2), e = le(b, offset + 30, 2), c = le(b, offset + 32, 2);
    if (b.size() - offset - 46 < n) return {};
    names.emplace_back(b.substr(offset + 46, n));
    offset += 46 + n + e + c;
  }
  return names;
}

// storedName is the central-directory name when it is the same entry as the
// zip layer's (equal but for NUL bytes), else the zip layer's name.
std::string storedName(const std::vector<std::string>& raw, size_t i, const char* zipName) {
  if (i < raw.size()) {
    std::string spaced = raw[i];
    for (char& ch : spaced) {
      if (ch == '\0') ch = ' ';
    }
    if (spaced == zipName) return raw[i];
  }
  return zipName;
}

// warmAllocator takes a block the size of the largest entry that may be
// stored and gives it back at once, before any entry is inflated. The
// allocator (glibc's, in the Linux build) serves blocks up to the size of a
// freed large block from its heap instead of fresh mappings: the parts then
// live on the heap, and the memory a worksheet's XML frees once its rows are
// read is reused for the rows of the next sheet instead of being unmapped
// and faulted in again. Only address space is taken, no page is touched;
// elsewhere it is a harmless allocation.
void warmAllocator(zip_t* archive, zip_int64_t count) {
  zip_uint64_t most = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) == 0 &&
        (st.valid & ZIP_STAT_SIZE) != 0 && st.size <= static_cast<uint64_t>(kMaxEntryBytes)) {
      most = std::max(most, st.size);
    }
  }
  // Volatile, so the pair is not optimised away as unused.
  void* volatile block = std::malloc(static_cast<size_t>(most) + 1);
  std::free(block);
}

const char* const kBombMessage = "xlsx: total uncompressed size exceeds 64 MiB (possible zip bomb)";

}  // namespace

Result<Package> loadPackage(zip_t* archive, std::string_view bytes) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count > kMaxEntries) return Fail(Str("xlsx: ", count, " zip entries exceeds limit"));
  std::vector<std::string> raw = centralNames(bytes);
  if (raw.size() != static_cast<size_t>(count)) raw.clear();

  warmAllocator(archive, count);
  Package pkg;
  std::set<std::string> seen;
  int64_t declaredSum = 0;
  int64_t readSum = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const zip_uint64_t index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    // Raw names: no guessing of legacy code pages, the bytes as stored.
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0) {
      return Fail(Error(Str("xlsx: not a valid zip archive: ", zip_strerror(archive)),
                        Error(zip_strerror(archive))));
    }
    const std::string name = storedName(raw, index, st.name);
    const std::string q = Quote(name);
    if (unsafePath(name)) return Fail(Str("xlsx: unsafe zip path ", q));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
      return Fail(Str("xlsx: encrypted zip entry ", q));
    }
    const std::string lower = ToLowerASCII(name);
    if (!seen.insert(lower).second) return Fail(Str("xlsx: duplicate zip entry ", q));
    if (isMacroName(lower)) return Fail(Str("xlsx: macros are not allowed (", q, ")"));
    if (lower.starts_with("xl/externallinks/")) {
      return Fail(Str("xlsx: external references are not allowed (", q, ")"));
    }
    const uint64_t declared = st.size;
    const uint64_t compressed = st.comp_size;
    if (declared > static_cast<uint64_t>(kMaxEntryBytes)) {
      return Fail(Str("xlsx: part ", q, " declares ", static_cast<unsigned long long>(declared),
                      " bytes, exceeds limit"));
    }
    declaredSum += static_cast<int64_t>(declared);
    if (declaredSum > kMaxTotalBytes) return Fail(kBombMessage);
    if (declared > static_cast<uint64_t>(kRatioFloorBytes) && compressed != 0 &&
        declared / compressed > static_cast<uint64_t>(kMaxRatio)) {
      return Fail(Str("xlsx: suspicious compression ratio in ", q, " (possible zip bomb)"));
    }
    if (name.ends_with("/")) continue;

    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive, index, 0));
    if (!file) {
      Error cause(zip_strerror(archive));
      return Fail(Error(Str("xlsx: cannot open ", q, ": ", cause.message()), cause));
    }
    // One byte more than declared, so an entry that runs past its header is
    // caught without ever holding more than that.
    // Not zero-filled first: the inflate writes every byte that is kept.
    std::string data;
    ResizeForOverwrite(data, static_cast<size_t>(declared) + 1);
    size_t got = 0;
    for (;;) {
      zip_int64_t n = zip_fread(file.get(), data.data() + got, data.size() - got);
      if (n < 0) {
        Error cause = zipCause(zip_file_get_error(file.get()));
        return Fail(Error(Str("xlsx: corrupt entry ", q, ": ", cause.message()), cause));
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
      if (got == data.size()) {
        Error cause("data runs past the declared size");
        return Fail(Error(Str("xlsx: corrupt entry ", q, ": ", cause.message()), cause));
      }
    }
    if (got != declared) return Fail(Str("xlsx: entry ", q, " size does not match its header"));
    readSum += static_cast<int64_t>(got);
    if (readSum > kMaxTotalBytes) return Fail(kBombMessage);
    data.resize(got);
    pkg.parts.emplace(name, std::move(data));
  }
  return pkg;
}

}  // namespace tolvo::xlsx
