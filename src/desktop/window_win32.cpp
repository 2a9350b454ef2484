// The Win32 backend of the window layer: user32, gdi32 and comdlg32, bound
// at link time.
//
// The page constants (constants.h) carry the values of the Windows headers
// under the same names; they are read before <windows.h> turns those names
// into macros of the same values.
#include "desktop/window_win32.h"

#include "desktop/constants.h"
#include "desktop/window.h"

// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commdlg.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tolvo::desktop {

namespace {

// RGB packs red into the lowest byte, so these are COLORREF values and not the 0xRRGGBB of a web
// colour. The two backgrounds also become brushes in Create; text background and brush must stay
// the same colour, or the text stands in a box of another shade.
constexpr COLORREF kNormalBack = RGB(245, 247, 249);
constexpr COLORREF kNormalText = RGB(35, 54, 60);
constexpr COLORREF kHighlightBack = RGB(16, 60, 72);
constexpr COLORREF kHighlightText = RGB(255, 255, 255);

// Counted in UTF-16 units without the terminator. A control holding more is read as empty, not cut
// short: 65534 units are returned whole, 65535 give "".
constexpr int kReadLimit = 65534;
// Fixed size, no maximise: WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX.
constexpr DWORD kMainStyle = 0x00CA0000;
// OFN_NOCHANGEDIR keeps the dialog from leaving the process in the folder the user browsed to,
// which would change the meaning of relative paths.
constexpr UINT kOpenFlags =
    OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;  // 0x180C
static_assert(kOpenFlags == 0x180C);
// pick passes the literal 152 as the record's size, so a build in which the structure has another
// size must stop here.
static_assert(sizeof(OPENFILENAMEW) == 152, "the file dialog record of 64-bit Windows");
static_assert(kJobMessage == WM_APP + 1 && kUpdateMessage == WM_APP + 2 &&
              kProgressMessage == WM_APP + 3);
// The window layer's styles, box flags, notifications and requests are
// handed to the system unchanged, so they must be the system's numbers.
static_assert(kStyleTabStop == WS_TABSTOP && kStyleHorizontalScroll == WS_HSCROLL &&
              kStyleVerticalScroll == WS_VSCROLL && kStyleNoPrefix == SS_NOPREFIX &&
              kStyleCentreVertically == SS_CENTERIMAGE && kStyleMultiline == ES_MULTILINE &&
              kStylePassword == ES_PASSWORD && kStyleAutoVerticalScroll == ES_AUTOVSCROLL &&
              kStyleAutoHorizontalScroll == ES_AUTOHSCROLL && kStyleReadOnly == ES_READONLY &&
              kStyleListNotify == LBS_NOTIFY && kExStyleSunkenEdge == WS_EX_CLIENTEDGE);
static_assert(kBoxYesNo == MB_YESNO && kBoxError == MB_ICONERROR &&
              kBoxQuestion == MB_ICONQUESTION && kBoxWarning == MB_ICONWARNING &&
              kBoxInformation == MB_ICONINFORMATION && kBoxDefaultNo == MB_DEFBUTTON2 &&
              kBoxIconMask == MB_ICONMASK);
static_assert(kClicked == BN_CLICKED && kSelectionChanged == LBN_SELCHANGE &&
              kDoubleClicked == LBN_DBLCLK && kTextChanged == EN_CHANGE);
static_assert(kLimitText == EM_LIMITTEXT && kListAdd == LB_ADDSTRING &&
              kListReset == LB_RESETCONTENT && kListSelect == LB_SETCURSEL &&
              kListSelected == LB_GETCURSEL && kListCount == LB_GETCOUNT &&
              kListExtent == LB_SETHORIZONTALEXTENT);

// No control of any page carries this id: Enter outside a focused button
// names it as the default button, so it clicks nothing (see DM_GETDEFID).
constexpr WORD kNoDefaultButton = 0xFFFF;

// Registration, window creation and unregistration all go by this name, so the three uses must
// agree.
const wchar_t kClassName[] = L"TolvoDesktopReview5";

// One entry of the font table. The size is in unscaled page units; makeFont applies the window's
// scale.
struct FontSpec {
  const wchar_t* face;
  int size;
  int weight;
};
// The position in this table is the font index that control and bar take, so reordering the
// entries changes the look of every page.
constexpr FontSpec kFonts[6] = {
    {L"Segoe UI", 16, 400}, {L"Segoe UI", 15, 600}, {L"Segoe UI", 24, 650},
    {L"Segoe UI", 14, 400}, {L"Consolas", 15, 400}, {L"Segoe UI", 18, 600},
};

// The first call only counts the units, the second fills the string. Because the length is passed
// explicitly, no terminator is counted and a NUL inside the text is converted like any other
// character. Empty text returns early, since the system call treats a length of 0 as an error.
std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The reverse of widen, with the same two passes and the same early return for empty text.
std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// u: the UTF-16 copy a control is given, every NUL shown as a space (the
// std::wstring keeps the terminating NUL itself).
std::wstring u(std::string_view text) {
  // A NUL would end the text early in calls that take a terminated string: "a\0b" is shown as "a
  // b" and not as "a".
  std::wstring s = widen(text);
  for (wchar_t& c : s) {
    if (c == L'\0') c = L' ';
  }
  return s;
}

// A push button shows "&" itself: the pages' captions have no mnemonics,
// and the control would take "&" as one.
bool isButton(HWND h) {
  wchar_t cls[16] = {};
  GetClassNameW(h, cls, 16);
  // The comparison ignores case because pages ask for "BUTTON" while the system may report the
  // class as "Button".
  return lstrcmpiW(cls, L"Button") == 0;
}

// Doubles each ampersand so the control draws it as a character: "R&D" is stored as "R&&D". Text
// read back from a button must go through unescapeButtonText.
std::wstring buttonText(std::wstring text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    out.push_back(c);
    if (c == L'&') out.push_back(L'&');
  }
  return out;
}

// Undoes buttonText by dropping the second of each pair: "R&&D" gives "R&D" and "&&&&" gives "&&".
// A single ampersand is kept as it is.
std::wstring unescapeButtonText(std::wstring_view text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == L'&' && i + 1 < text.size() && text[i + 1] == L'&') ++i;
  }
  return out;
}

// The system allocates the message buffer, so it is released with LocalFree once copied. System
// messages usually end in a full stop and a line break, which are trimmed so the text can stand
// inside another line. A code without a message gives, for example, "error 1234".
std::string systemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n != 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(code);
  return narrow(text);
}

// A control that cannot be made leaves the page half built; the program
// cannot go on.
[[noreturn]] void controlFailed(std::string_view cls, const std::string& why) {
  // cls is a string_view and may lack a terminator, so its length is passed along with it. The
  // flush comes before abort, which need not write out buffered output.
  std::fprintf(stderr, "Create %.*s %s\n", static_cast<int>(cls.size()), cls.data(), why.c_str());
  std::fflush(stderr);
  std::abort();
}

// Declared ahead because Create registers it; the body needs the complete Impl and follows that
// type.
LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l);

}  // namespace

// What the Win32 backend keeps for a Window.
struct Window::Impl {
  explicit Impl(Window& win) : w(win) {}

  // Gives null for an id the page does not have. Callers test for it, which lets them address a
  // control that is not on the current page.
  HWND find(int id) const {
    auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second;
  }

  HFONT makeFont(const wchar_t* face, int size, int weight) const {
    // The negative height asks for a character height; a positive one would mean the cell height,
    // with internal leading, and give smaller letters.
    return CreateFontW(-w.sz(size), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
  }

  // The main window is gone: no worker may post to it any more, and no
  // handle of it is used again.
  void forget() {
    // The bells hold the raw window handle, so they are emptied before anything else is dropped.
    w.jobQueue_->SetBell({});
    w.updateQueue_->SetBell({});
    w.progress_->SetBell({});
    w.front_->Set({});
    mainWindow = nullptr;
    w.pageReady = false;
    // The system destroys the child windows along with their parent; only the records of their
    // handles are left to clear.
    controls.clear();
    created.clear();
    highlighted.clear();
  }

  // Disabling touches only controls with a tab stop, so labels are not greyed while a job runs.
  // Enabling covers every control, so one that a page had disabled on purpose is enabled as well.
  void enableAll(bool on) {
    for (HWND c : created) {
      if (!on && (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) == 0) continue;
      EnableWindow(c, on ? TRUE : FALSE);
    }
  }

  LRESULT proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
      case WM_DESTROY:
        forget();
        // Ends the loop in Run. The quit message belongs to the thread and not to the window, so
        // one posted during teardown would end the next loop on this thread.
        if (!tearingDown) PostQuitMessage(0);
        return 0;
      case WM_CLOSE:
        // DestroyWindow sends WM_DESTROY before it returns, so forget has already run when this
        // case ends.
        if (w.closeRequested()) DestroyWindow(hwnd);
        return 0;
      case WM_COMMAND:
        // The low word is the control's id and the high word its notification code. lp carries the
        // control's handle and is 0 for menus and accelerators, which are ignored.
        if (w.accepts(LOWORD(wp)) && lp != 0 && w.handlers_.action) {
          w.handlers_.action(LOWORD(wp), HIWORD(wp));
        }
        return 0;
      // Edit controls that are read-only or disabled send this too, so they take the same colours
      // as labels. The returned brush fills the area around the text; it stays owned by Impl and
      // must outlive the painting.
      case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wp);
        bool high = highlighted.count(reinterpret_cast<HWND>(lp)) != 0;
        SetTextColor(dc, high ? kHighlightText : kNormalText);
        SetBkColor(dc, high ? kHighlightBack : kNormalBack);
        return reinterpret_cast<LRESULT>(high ? highlightBrush : normalBrush);
      }
      case DM_GETDEFID: {
        // Enter is handled by the dialog navigation of the message loop,
        // which clicks the default button, or the control of id 1 (IDOK)
        // when there is none; id 1 is the review page's navigation button,
        // whose click would rebuild the page and lose what was typed. The
        // default is the button that has the focus, so Enter clicks it as
        // Space does; elsewhere Enter clicks nothing.
        HWND focus = GetFocus();
        WORD id = kNoDefaultButton;
        // The low four style bits hold the button type. Types 0 and 1 are the plain and the
        // default push button; check boxes and the other kinds have higher values and are not
        // clicked by Enter.
        if (focus != nullptr && GetParent(focus) == hwnd && isButton(focus) &&
            (GetWindowLongW(focus, GWL_STYLE) & 0x0F) <= BS_DEFPUSHBUTTON) {
          id = static_cast<WORD>(GetDlgCtrlID(focus));
        }
        return MAKELRESULT(id, DC_HASDEFID);
      }
      case kJobMessage: {
        // One posted message takes at most one completion, and an empty queue is simply ignored.
        std::optional<Completion> c = w.jobQueue_->TryTake();
        if (c) {
          // The busy state ends before the completion runs, because job returns at once while
          // busy_ is set: a completion that starts the next job would otherwise start nothing. For
          // the same reason the controls are enabled first, so that a new job's disabling is what
          // remains.
          w.busy_ = false;
          w.jobKeep_ = kNoId;
          enableAll(true);
          (*c)();
        }
        return 0;
      }
      case kUpdateMessage: {
        // Updates do not touch busy_ or the enabled state, so they can arrive while a job is
        // running.
        std::optional<Completion> c = w.updateQueue_->TryTake();
        if (c) (*c)();
        return 0;
      }
      case kProgressMessage:
        w.showProgress();
        return 0;
      case kFrontMessage:
        // Bringing a minimised window to the foreground does not open it, so it is restored first.
        if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
        SetForegroundWindow(hwnd);
        return 0;
      default:
        return DefWindowProcW(hwnd, message, wp, lp);
    }
  }

  Window& w;
  HINSTANCE instance = nullptr;
  HWND mainWindow = nullptr;
  HBRUSH normalBrush = nullptr;
  HBRUSH highlightBrush = nullptr;
  HFONT fonts[6] = {};
  // Tells the destructor whether there is a class to unregister, since Create can fail before that
  // step.
  bool registered = false;
  // Set while the Window itself is being destroyed: no message loop waits
  // for the quit message then, and a later one must not receive it.
  bool tearingDown = false;
  // Holds only controls with an id other than 0. When an id is used twice on a page, the later
  // control replaces the earlier one here, though both stay in created.
  std::map<int, HWND> controls;
  // Every control in creation order, including those with id 0. Clearing the page, enabling, texts
  // and firstInputId all go by this list.
  std::vector<HWND> created;
  // Controls painted in the highlight colours; bar adds them. It must be cleared with the page,
  // because the system can give an old handle value to a new window.
  std::set<HWND> highlighted;
};

namespace {

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  // The Impl pointer travels as the creation parameter and is stored on the window here.
  // mainWindow is set at once so that messages sent during creation, before CreateWindowExW
  // returns, already find it.
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
    auto* impl = static_cast<Window::Impl*>(cs->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
    impl->mainWindow = hwnd;
  }
  auto* impl = reinterpret_cast<Window::Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages can arrive before WM_NCCREATE, when no Impl is stored yet; they get the default
  // treatment.
  if (impl == nullptr) return DefWindowProcW(hwnd, message, w, l);
  return impl->proc(hwnd, message, w, l);
}

}  // namespace

Window::Window(bool selfTest, Handlers handlers)
    : selfTest_(selfTest),
      handlers_(std::move(handlers)),
      jobQueue_(std::make_shared<CompletionQueue>()),
      updateQueue_(std::make_shared<CompletionQueue>()),
      impl_(std::make_unique<Impl>(*this)) {}

Window::~Window() {
  jobQueue_->SetBell({});
  updateQueue_->SetBell({});
  progress_->SetBell({});
  front_->Set({});
  // Must be set before DestroyWindow, whose WM_DESTROY handler reads it.
  impl_->tearingDown = true;
  if (impl_->mainWindow != nullptr) DestroyWindow(impl_->mainWindow);
  // The fonts go after the window, so no control still uses them.
  for (HFONT& f : impl_->fonts) {
    if (f != nullptr) DeleteObject(f);
    f = nullptr;
  }
  if (impl_->registered) UnregisterClassW(kClassName, impl_->instance);
  if (impl_->normalBrush != nullptr) DeleteObject(impl_->normalBrush);
  if (impl_->highlightBrush != nullptr) DeleteObject(impl_->highlightBrush);
}

Status Window::Create(std::optional<WorkArea> area) {
  Impl& m = *impl_;
  // 1: the scale from the work area.
  if (!area) {
    // If this query fails too, area stays empty: the scale is then 1.0 and the window is placed at
    // 0, 0.
    RECT r{};
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) {
      area = WorkArea{r.left, r.top, r.right, r.bottom};
    }
  }
  scale_ = area ? ScaleFor(*area) : 1.0;

  // 2: the program's module, the brushes and the six fonts.
  m.instance = GetModuleHandleW(nullptr);
  // Made before the class is registered, because the class takes the normal brush as its
  // background.
  m.normalBrush = CreateSolidBrush(kNormalBack);
  m.highlightBrush = CreateSolidBrush(kHighlightBack);
  for (int i = 0; i < 6; ++i)
    m.fonts[i] = m.makeFont(kFonts[i].face, kFonts[i].size, kFonts[i].weight);

  // 3: the window class.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = 0;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = m.instance;
  wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = m.normalBrush;
  wc.lpszClassName = kClassName;
  if (RegisterClassExW(&wc) == 0) return Fail("cannot initialize window class");
  m.registered = true;

  // 4: the client area is the scaled grid; the window is centred in the
  // work area. Without a work area it starts at the screen's corner.
  RECT outer{0, 0, sz(kGridWidth), sz(kGridHeight)};
  // The rectangle grows outwards around the client area, so left and top become negative. The
  // outer size is therefore a difference and not simply right and bottom.
  AdjustWindowRect(&outer, kMainStyle, FALSE);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  WorkArea a = area.value_or(WorkArea{});
  // With a work area from 100 to 1900 and a width of 1000, x is (100 + 1900 - 1000) / 2 = 500,
  // which leaves 400 on each side.
  int x = (a.left + a.right - width) / 2;
  int y = (a.top + a.bottom - height) / 2;
  if (!area) x = y = 0;

  // 5: the main window.
  std::wstring title = widen(kWindowTitle);
  HWND made = CreateWindowExW(0, kClassName, title.c_str(), kMainStyle, x, y, width, height,
                              nullptr, nullptr, m.instance, &m);
  if (made == nullptr) {
    // WM_NCCREATE may already have stored the handle of a window whose creation then failed.
    m.mainWindow = nullptr;
    return Fail("cannot create desktop window");
  }
  m.mainWindow = made;
  // Builds the callbacks that workers use. PostMessageW only queues the message and returns, so it
  // can be called from any thread; the queued work is then picked up in proc on the window's own
  // thread.
  auto bell = [made](UINT message) {
    return [made, message] { PostMessageW(made, message, 0, 0); };
  };
  jobQueue_->SetBell(bell(kJobMessage));
  updateQueue_->SetBell(bell(kUpdateMessage));
  progress_->SetBell(bell(kProgressMessage));
  front_->Set(bell(kFrontMessage));
  return OK();
}

void Window::Show() {
  if (impl_->mainWindow == nullptr) return;
  ShowWindow(impl_->mainWindow, SW_SHOW);
  UpdateWindow(impl_->mainWindow);
}

void Window::Run() {
  if (impl_->mainWindow == nullptr) return;
  MSG msg;
  for (;;) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // 0 is the quit message and -1 an error; both end the loop.
    if (got == 0 || got == -1) return;
    // F8 on page 1 is consumed here even when no handler is set. While a job is busy it falls
    // through to the ordinary handling.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_F8 && page == 1 && !busy_) {
      if (handlers_.nextIssue) handlers_.nextIssue();
      continue;
    }
    if (msg.message == WM_KEYDOWN) {
      const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
      std::optional<Shortcut> s;
      if (msg.wParam == VK_RETURN && !ctrl) s = Shortcut::kEnter;
      // Virtual key codes of letters equal the capital letters, so this matches with or without
      // Shift.
      if (msg.wParam == 'O' && ctrl) s = Shortcut::kOpenFile;
      if (msg.wParam == 'F' && ctrl) s = Shortcut::kFind;
      if (msg.wParam == VK_F5 && !ctrl) s = Shortcut::kRefresh;
      // A shortcut that onShortcut declines goes on to the focused control, so Enter can still
      // reach the dialog navigation.
      if (s && onShortcut(*s)) continue;
    }
    // Fetched anew for each message, since a handler may have destroyed the window.
    // IsDialogMessageW provides Tab and arrow movement, and a message it has handled must not be
    // dispatched again.
    HWND main = impl_->mainWindow;
    if (main != nullptr && IsDialogMessageW(main, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Window::Destroy() {
  if (impl_->mainWindow == nullptr) return;
  DestroyWindow(impl_->mainWindow);
  // WM_DESTROY has normally done this already; running it twice changes nothing.
  impl_->forget();
}

bool Window::exists() const { return impl_->mainWindow != nullptr; }

bool Window::has(int id) const { return impl_->controls.count(id) != 0; }

int Window::focusedId() const {
  HWND f = GetFocus();
  for (const auto& [id, h] : impl_->controls) {
    if (h == f) return id;
  }
  // Reached when the focus is outside the page or on a control with id 0, which is not in the map.
  return kNoId;
}

void Window::focus(int id) {
  if (HWND h = impl_->find(id)) SetFocus(h);
}

int Window::firstInputId() const {
  for (HWND h : impl_->created) {
    wchar_t cls[16];
    int n = GetClassNameW(h, cls, 16);
    std::wstring_view name(cls, n > 0 ? static_cast<size_t>(n) : 0);
    // The first edit or list box in creation order that has an id is returned, so the order in
    // which a page makes its controls decides the result.
    if (name != L"Edit" && name != L"EDIT" && name != L"ListBox" && name != L"LISTBOX") continue;
    int id = GetDlgCtrlID(h);
    if (id != kNoId) return id;
  }
  return kNoId;
}

bool Window::isHighlighted(int id) const {
  HWND h = impl_->find(id);
  return h != nullptr && impl_->highlighted.count(h) != 0;
}

std::vector<std::string> Window::texts() const {
  std::vector<std::string> out;
  for (HWND h : impl_->created) {
    int n = GetWindowTextLengthW(h);
    std::wstring buffer(static_cast<size_t>(n) + 1, L'\0');
    int got = GetWindowTextW(h, buffer.data(), n + 1);
    // The reported length can exceed the real one, so the number of units actually copied decides
    // where the text ends.
    std::wstring_view shown(buffer.data(), static_cast<size_t>(got > 0 ? got : 0));
    out.push_back(narrow(isButton(h) ? unescapeButtonText(shown) : std::wstring(shown)));
  }
  return out;
}

void Window::control(int id, std::string_view cls, std::string_view text, int x, int y, int w,
                     int h, int font, uint32_t style, uint32_t exStyle) {
  Impl& m = *impl_;
  if (font < 0 || font > 5) controlFailed(cls, "font index out of range");
  if (m.mainWindow == nullptr) controlFailed(cls, "no main window");
  std::wstring wcls = widen(cls);
  // Only button captions get doubled ampersands; labels avoid the mnemonic with SS_NOPREFIX
  // instead.
  std::wstring wtext = cls == "BUTTON" ? buttonText(u(text)) : u(text);
  // For a child window the menu argument carries the control id. Position and size are given in
  // grid units and scaled here.
  HWND made = CreateWindowExW(
      exStyle, wcls.c_str(), wtext.c_str(), style | WS_CHILD | WS_VISIBLE, sz(x), sz(y), sz(w),
      sz(h), m.mainWindow, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), m.instance, nullptr);
  if (made == nullptr) controlFailed(cls, systemErrorText(GetLastError()));
  // A control with id 0 cannot be found by id later, but it is still destroyed with the page.
  if (id != 0) m.controls[id] = made;
  m.created.push_back(made);
  SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(m.fonts[font]), TRUE);
}

void Window::bar(int id, std::string_view text, int x, int y, int w, int h, int font) {
  control(id, "STATIC", text, x, y, w, h, font, SS_NOPREFIX | SS_CENTERIMAGE, 0);
  // control has just appended the new window, so the last entry is this bar.
  HWND made = impl_->created.back();
  impl_->highlighted.insert(made);
  // Setting the font may have drawn it already, in the normal colours.
  InvalidateRect(made, nullptr, TRUE);
}

void Window::clearPage() {
  Impl& m = *impl_;
  // Has to come first: focusedId looks through the map that is emptied below.
  focusBefore_ = focusedId();
  pageReady = false;
  for (HWND h : m.created) DestroyWindow(h);
  m.controls.clear();
  m.created.clear();
  m.highlighted.clear();
}

void Window::set(int id, std::string_view text) {
  HWND h = impl_->find(id);
  if (h == nullptr) return;
  std::wstring s = isButton(h) ? buttonText(u(text)) : u(text);
  SetWindowTextW(h, s.c_str());
}

bool Window::fits(int id, std::string_view text) const {
  HWND h = impl_->find(id);
  if (h == nullptr) return true;
  RECT client{};
  GetClientRect(h, &client);
  HDC dc = GetDC(h);
  if (dc == nullptr) return true;
  // A fresh device context has the system font selected, so the control's own font is needed for a
  // true width. The old object is put back before the context is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0)));
  // Ampersands are left single here, as they are drawn, so a button caption is measured at its
  // visible width.
  std::wstring s = u(text);
  SIZE extent{};
  BOOL measured = GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  // A missing control, a missing device context or a failed measurement all count as fitting.
  return !measured || extent.cx <= client.right - client.left;
}

std::string Window::read(int id) const {
  HWND h = impl_->find(id);
  if (h == nullptr) return "";
  int n = GetWindowTextLengthW(h);
  if (n <= 0 || n > kReadLimit) return "";
  std::wstring buffer(static_cast<size_t>(n) + 1, L'\0');
  int got = GetWindowTextW(h, buffer.data(), n + 1);
  if (got <= 0) return "";
  std::wstring_view shown(buffer.data(), static_cast<size_t>(got));
  return narrow(isButton(h) ? unescapeButtonText(shown) : std::wstring(shown));
}

intptr_t Window::signal(int id, unsigned message, intptr_t w, intptr_t l) {
  HWND h = impl_->find(id);
  // LB_ERR is -1, the same answer a list box gives for a failed request.
  if (h == nullptr) return LB_ERR;
  return SendMessageW(h, message, static_cast<WPARAM>(w), static_cast<LPARAM>(l));
}

void Window::add(int id, std::string_view line) {
  HWND h = impl_->find(id);
  if (h == nullptr) return;
  std::wstring s = u(line);
  SendMessageW(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
}

void Window::splice(int id, int first, int count, std::span<const std::string_view> lines) {
  HWND h = impl_->find(id);
  if (h == nullptr) return;
  const int n = static_cast<int>(SendMessageW(h, LB_GETCOUNT, 0, 0));
  // A start beyond the end becomes an append: with 10 items, first 12 turns into 10 and count into
  // 0. The inner max covers a count of -1, returned on error.
  first = std::clamp(first, 0, std::max(n, 0));
  count = std::clamp(count, 0, std::max(n, 0) - first);
  // Drawing is off until all changes are in, which avoids flicker and repeated painting. The
  // selection is dropped too, so a caller that wants one must set it again afterwards.
  SendMessageW(h, WM_SETREDRAW, FALSE, 0);
  SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  // Each deletion moves the items after it, so the range is taken away from
  // its end: what moves is only the part of the list after the range, not
  // the rest of the range each time.
  if (first == 0 && count == n) {
    SendMessageW(h, LB_RESETCONTENT, 0, 0);
  } else {
    // With 10 items, first 3 and count 4, this deletes 6, 5, 4 and 3, and each step moves only the
    // three items after the range.
    for (int k = first + count - 1; k >= first; --k) {
      SendMessageW(h, LB_DELETESTRING, static_cast<WPARAM>(k), 0);
    }
  }
  if (lines.size() > 1) {
    size_t bytes = 0;
    // UTF-8 never needs fewer bytes than UTF-16 needs units, so this reserves enough for each line
    // and its terminator.
    for (std::string_view line : lines) bytes += (line.size() + 1) * sizeof(wchar_t);
    SendMessageW(h, LB_INITSTORAGE, static_cast<WPARAM>(lines.size()), static_cast<LPARAM>(bytes));
  }
  int at = first;
  for (std::string_view line : lines) {
    std::wstring s = u(line);
    // Inserting at a position keeps the order of lines.
    SendMessageW(h, LB_INSERTSTRING, static_cast<WPARAM>(at++),
                 reinterpret_cast<LPARAM>(s.c_str()));
  }
  SendMessageW(h, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(h, nullptr, TRUE);
}

int Window::index(int id) const {
  HWND h = impl_->find(id);
  if (h == nullptr) return -1;
  LRESULT i = SendMessageW(h, LB_GETCURSEL, 0, 0);
  // No selection and a missing control both give -1.
  return i < 0 ? -1 : static_cast<int>(i);
}

int Window::count(int id) const {
  HWND h = impl_->find(id);
  if (h == nullptr) return 0;
  LRESULT n = SendMessageW(h, LB_GETCOUNT, 0, 0);
  return n < 0 ? 0 : static_cast<int>(n);
}

bool Window::popup(std::string_view message, uint32_t flags) {
  // A self test must not wait for a person: yes/no questions are answered Yes, other boxes false.
  // This is checked before boxAnswer, so boxAnswer is not called in a self test.
  if (selfTest_) return (flags & MB_YESNO) != 0;
  if (boxAnswer) return boxAnswer(std::string(message), flags);
  std::wstring text = u(message);
  std::wstring caption = widen(kBoxCaption);
  // A box that cannot be shown returns 0, which is not Yes.
  return MessageBoxW(impl_->mainWindow, text.c_str(), caption.c_str(), flags) == IDYES;
}

std::string Window::pick() {
  // Here the supplied answer comes before the self test check, unlike in popup, so a self test can
  // still choose a file.
  if (pickAnswer) return pickAnswer();
  if (selfTest_) return "";
  std::wstring filter = widen("Excel workbook|*.xlsx||");
  // The dialog wants name and pattern separated by NULs and the list closed by two. A literal with
  // real NULs would end at the first one on its way into widen, so bars stand in for them.
  for (wchar_t& c : filter) {
    if (c == L'|') c = L'\0';
  }
  std::wstring title = widen("Choose a meter reading workbook");
  // Starts as zeros, so the dialog opens without a suggested name; the result is read up to its
  // first NUL.
  std::vector<wchar_t> file(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = 152;
  ofn.hwndOwner = impl_->mainWindow;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = kOpenFlags;
  if (!GetOpenFileNameW(&ofn)) return "";
  return narrow(std::wstring_view(file.data()));
}

void Window::job(std::string_view status, Work work, int keepEnabled) {
  // A second request while one is running is dropped, not queued.
  if (busy_) return;
  busy_ = true;
  jobKeep_ = keepEnabled;
  notify(status);
  impl_->enableAll(false);
  // Comes after enableAll, which has just disabled this control with the rest.
  if (HWND kept = impl_->find(keepEnabled)) EnableWindow(kept, TRUE);
  // The thread holds its own reference to the queue and none to the Window, so it may finish after
  // the window is gone. The work runs off the window's thread; whatever touches controls belongs
  // in the completion it returns.
  std::thread([queue = jobQueue_, work = std::move(work)]() mutable {
    Completion c;
    try {
      c = work();
    } catch (...) {
      // An exception leaving a thread would end the program. Failed work yields an empty
      // completion instead, which is still queued because only its arrival clears busy_ and
      // enables the controls.
      c = nullptr;
    }
    if (!c) c = [] {};
    queue->Put(std::move(c));
  }).detach();
}

HWND__* MainWindow(const Window& w) { return w.impl().mainWindow; }

HWND__* ControlWindow(const Window& w, int id) { return w.impl().find(id); }

HFONT__* FontHandle(const Window& w, int index) {
  // The remainder keeps the index inside the array: 6 gives font 0.
  return w.impl().fonts[static_cast<size_t>(index) % 6];
}

HBRUSH__* BrushHandle(const Window& w, bool highlight) {
  return highlight ? w.impl().highlightBrush : w.impl().normalBrush;
}

// --- The toolkit: Win32 needs no object of its own ---

Status PrepareToolkit(bool) { return OK(); }

// Null means there is nothing to hold, not that opening failed.
std::unique_ptr<Toolkit> OpenToolkit(const std::filesystem::path&) { return nullptr; }

void ShowErrorBox(std::string_view message) {
  std::wstring text = u(message);
  std::wstring caption = widen(kBoxCaption);
  // Has no owner, so it works before a main window exists. It does not look at the self test flag
  // and waits until the box is closed.
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR);
}

}  // namespace tolvo::desktop
