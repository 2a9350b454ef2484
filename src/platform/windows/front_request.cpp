/*
 * Brings a running desktop's window to the front by searching the top-level windows for a visible
 * one of the given class; the path and the callback go unused.
 */
#include "platform/front_request.h"

#include <windows.h>

#include "platform/windows/win_error.h"

namespace tolvo::platform {

namespace {

// Nothing listens on Windows: a request finds the window itself.
class noListener : public FrontListener {};

struct search {
  std::wstring cls;
  HWND found = nullptr;
};

BOOL CALLBACK visit(HWND hwnd, LPARAM data) {
  auto* s = reinterpret_cast<search*>(data);
  wchar_t name[256];
  int n = GetClassNameW(hwnd, name, 256);
  // A failed name lookup gives 0 and skips the window; a hidden window of the same class does not
  // end the search.
  if (n > 0 && std::wstring_view(name, static_cast<size_t>(n)) == s->cls && IsWindowVisible(hwnd)) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

Result<std::unique_ptr<FrontListener>> ListenForFront(const std::filesystem::path&,
                                                      std::function<void()>) {
  return std::unique_ptr<FrontListener>(new noListener());
}

Status RequestFront(const std::filesystem::path&, std::string_view windowClass) {
  Result<std::wstring> cls = windows::widen(windowClass);
  if (!cls) return Fail(cls.error());
  search s{*cls};
  // EnumWindows visits the top-level windows only, topmost first.
  EnumWindows(visit, reinterpret_cast<LPARAM>(&s));
  // EnumWindows also returns zero when visit stops it early, so the handle tells the outcome.
  if (s.found == nullptr) return Fail("no running desktop to bring forward");
  // Activation alone would leave a minimized window minimized.
  if (IsIconic(s.found)) ShowWindow(s.found, SW_RESTORE);
  SetForegroundWindow(s.found);
  return OK();
}

}  // namespace tolvo::platform
