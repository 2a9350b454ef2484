/*
 * Turns Win32 error codes into message text and error values, and hands UTF-8 and UTF-16
 * conversion on to the text path functions. A code is looked up in a fixed table first, then in
 * the system's own messages, and ends as a plain number if neither has words for it. winError
 * joins that text to an operation and a path, and invalidPath goes through it too. Nothing here
 * calls GetLastError: the caller passes the code in, read before another call can replace it.
 */
#include "platform/windows/win_error.h"

#include <cwctype>

#include "base/strings.h"
#include "platform/text_path.h"

namespace tolvo::platform::windows {
namespace {

struct KnownError {
  DWORD code;
  const char* text;
};

// The codes callers meet in practice, with the POSIX build's words where the
// meaning is the same, otherwise the words Windows uses in English.
constexpr KnownError kKnown[] = {
    {ERROR_FILE_NOT_FOUND, "no such file or directory"},
    {ERROR_PATH_NOT_FOUND, "no such file or directory"},
    {ERROR_INVALID_DRIVE, "no such file or directory"},
    {ERROR_BAD_NETPATH, "no such file or directory"},
    {ERROR_BAD_NET_NAME, "no such file or directory"},
    {ERROR_ACCESS_DENIED, "permission denied"},
    {ERROR_INVALID_HANDLE, "bad file descriptor"},
    {ERROR_NOT_ENOUGH_MEMORY, "cannot allocate memory"},
    {ERROR_OUTOFMEMORY, "cannot allocate memory"},
    {ERROR_INVALID_DATA, "the data is invalid"},
    {ERROR_NOT_SAME_DEVICE, "invalid cross-device link"},
    {ERROR_WRITE_PROTECT, "read-only file system"},
    {ERROR_SHARING_VIOLATION,
     "the process cannot access the file because it is being used by another process"},
    {ERROR_LOCK_VIOLATION,
     "the process cannot access the file because another process has locked a portion of the "
     "file"},
    {ERROR_HANDLE_DISK_FULL, "no space left on device"},
    {ERROR_DISK_FULL, "no space left on device"},
    {ERROR_FILE_EXISTS, "file exists"},
    {ERROR_ALREADY_EXISTS, "file exists"},
    {ERROR_INVALID_PARAMETER, "invalid argument"},
    {ERROR_INVALID_NAME, "invalid argument"},
    {ERROR_BROKEN_PIPE, "broken pipe"},
    {ERROR_DIR_NOT_EMPTY, "directory not empty"},
    {ERROR_BAD_EXE_FORMAT, "exec format error"},
    {ERROR_DIRECTORY, "not a directory"},
    {ERROR_IO_INCOMPLETE, "overlapped i/o event is not in a signaled state"},
};

// fromSystem asks Windows for the English text; a system without English
// messages gets the number.
std::string fromSystem(DWORD err) {
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buf, hence the
  // cast of &buf below; the buffer must go back through LocalFree once copied. IGNORE_INSERTS
  // leaves placeholders such as %1 alone, since no arguments are passed.
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  DWORD n = ::FormatMessageW(flags, nullptr, err, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text;
  if (n != 0 && buf != nullptr) text.assign(buf, n);
  if (buf != nullptr) ::LocalFree(buf);
  while (!text.empty() && (std::iswspace(text.back()) || text.back() == L'.')) text.pop_back();
  // Code 21, "The device is not ready.", comes out as "the device is not ready"; without English
  // text it is "windows error 21".
  if (text.empty()) return Str("windows error ", static_cast<unsigned long>(err));
  // Messages in this system are lower case; Windows capitalises the first
  // word (but leave an acronym such as "DLL" alone).
  if (std::iswupper(text[0]) && !(text.size() > 1 && std::iswupper(text[1]))) {
    text[0] = static_cast<wchar_t>(std::towlower(text[0]));
  }
  return narrow(text);
}

}  // namespace

std::string errorText(DWORD err) {
  for (const auto& k : kKnown) {
    if (k.code == err) return k.text;
  }
  return fromSystem(err);
}

bool isNotFound(DWORD err) {
  // These are the codes kKnown words as "no such file or directory"; changing one list alone would
  // let an error's text and its kind disagree.
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_DRIVE ||
         err == ERROR_BAD_NETPATH || err == ERROR_BAD_NET_NAME;
}

Error winError(std::string_view op, const std::filesystem::path& path, DWORD err) {
  std::string message = Str(op, " ", pathText(path), ": ", errorText(err));
  return Error(std::move(message), isNotFound(err) ? &kNotExist : nullptr);
}

std::string narrow(std::wstring_view text) { return NarrowFromWide(text); }

Result<std::wstring> widen(std::string_view text) { return WideFromNarrow(text); }

std::string pathText(const std::filesystem::path& path) { return narrow(path.native()); }

bool hasNul(const std::filesystem::path& path) {
  // The native string keeps its full length, so the search also sees what lies past the point
  // where c_str() would end.
  return path.native().find(L'\0') != std::wstring::npos;
}

Error invalidPath(std::string_view op, const std::filesystem::path& path) {
  // This code reads "invalid argument" and is not a not-found code, so the error carries no kind.
  return winError(op, path, ERROR_INVALID_PARAMETER);
}

}  // namespace tolvo::platform::windows
