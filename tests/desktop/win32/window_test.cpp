// The window layer on its Win32 backend: the real window and controls,
// driven with the window messages a user's mouse and keys would produce.
// Runs under Wine in the Windows build.
#include "desktop/window.h"

#include "desktop/constants.h"
#include "desktop/window_win32.h"

// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tolvo::desktop {
namespace {

// Builds real windows and controls, sends them mouse, key and command messages, and compares what
// the window reports with what Windows itself says about the handles. The fixture's handlers
// record commands and F8 presses, and its pump stands in for the message loop except where a test
// calls Run(). Sent messages take effect before the call returns, while posted ones, job
// completions and queued updates need pumping. Modal boxes block the test's thread, so helper
// threads find and answer them.
struct Command {
  int id;
  int code;
  // Lets whole command lists be compared, order included.
  bool operator==(const Command&) const = default;
};

// Narrows each character by a cast, which is enough for the ASCII class names compared here. The
// buffer holds 63 characters and the terminator.
std::string classOf(HWND h) {
  wchar_t name[64] = {};
  GetClassNameW(h, name, 64);
  std::string out;
  for (wchar_t* p = name; *p != 0; ++p) out.push_back(static_cast<char>(*p));
  return out;
}

// The buffer has one place more than the reported length for the terminator. The string is then
// cut to the count really copied, since the reported length may be larger than the text.
std::wstring windowText(HWND h) {
  std::wstring s(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  int n = GetWindowTextW(h, s.data(), static_cast<int>(s.size()));
  s.resize(static_cast<size_t>(n));
  return s;
}

// The control's rectangle in the main window's client coordinates.
RECT clientRect(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  // A RECT is laid out as two POINTs, so a count of 2 converts both corners. The null source
  // window means screen coordinates.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { make(false, WorkArea{0, 0, 1182, 789}); }
  // The window goes first and the queue is emptied after it, so that a quit message from its
  // destruction cannot end the loop of the next test on this thread.
  void TearDown() override {
    win.reset();
    drain();
  }

  // Replaces the current window, so a test can call it again for another work area or for
  // self-test mode. The old window's messages are drained before the new one exists. The records
  // in commands and f8 are kept, so a test that needs fresh ones clears them itself.
  void make(bool selfTest, WorkArea area) {
    win.reset();
    drain();
    win = std::make_unique<Window>(selfTest, Window::Handlers{[this](int id, int code) {
                                                                commands.push_back({id, code});
                                                              },
                                                              [this] { ++f8; }});
    Status made = win->Create(area);
    ASSERT_TRUE(made) << made.error().message();
    win->Show();
  }

  // A small page with one control of each kind. Control 99 is the status bar that notify, job and
  // warn write to, and page 1 is the one on which F8 works. The list holds five rows, indexes 0 to
  // 4.
  void buildPage() {
    win->clearPage();
    win->page = 1;
    win->bar(0, "  HEADER", 0, 0, 1152, 52, 5);
    win->btn(1, "Review", 20, 60, 100, 34);
    win->btn(10, "First", 140, 60, 100, 34);
    win->label(14, "a label", 20, 100, 300, 40, 3);
    win->edit(18, "", 20, 150, 300, false);
    win->list(20, 20, 200, 500, 200);
    win->btn(25, "Second", 20, 420, 100, 34);
    win->bar(99, "  status", 0, 684, 1152, 40, 1);
    for (int i = 0; i < 5; ++i) win->add(20, "row " + std::to_string(i));
    // Set last, because filling the controls also raises notifications, and those must not count
    // as commands.
    win->pageReady = true;
  }

  HWND main() const { return MainWindow(*win); }
  HWND control(int id) const { return ControlWindow(*win, id); }

  // Delivers the thread's messages until done() holds or the time is up; a
  // quit message is noted, not obeyed.
  bool pumpUntil(const std::function<bool()>& done, int ms = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG msg;
    for (;;) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          quit = true;
          // Goes on with the queue, so messages behind the quit message are still delivered.
          continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      // Asked only once the queue is empty, and before the time is checked. Even a limit of 0
      // therefore delivers what is waiting and gives the condition one chance.
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      // Sleeps until a message comes, but for 20 ms at most, so a condition changed by another
      // thread without a message is noticed too.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
  // The condition never holds and the time is 0, so this empties the queue at least once and
  // returns without waiting for more.
  void drain() {
    pumpUntil([] { return false; }, 0);
  }

  // Aims at the middle of the row, in the list's own client coordinates, and does not scroll, so
  // the row must be in view. The button-up message ends the mouse capture the list box takes on
  // button-down. Passing WM_LBUTTONDBLCLK as the message makes the press a double click.
  void clickRow(int id, int row, UINT message = WM_LBUTTONDOWN) {
    HWND l = control(id);
    RECT item{};
    SendMessageW(l, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    SendMessageW(l, message, MK_LBUTTON, at);
    SendMessageW(l, WM_LBUTTONUP, 0, at);
  }

  // The commands the pages act on. Edits and lists also report focus
  // changes and updates; those reach the command table too, which ignores
  // them.
  std::vector<Command> acted() const {
    // Filters by notification code alone, whatever the control. For example, EN_CHANGE (0x0300)
    // stays, while EN_SETFOCUS (0x0100) and EN_UPDATE (0x0400) are dropped.
    std::vector<Command> out;
    for (const Command& c : commands) {
      if (c.code == BN_CLICKED || c.code == EN_CHANGE || c.code == LBN_SELCHANGE ||
          c.code == LBN_DBLCLK) {
        out.push_back(c);
      }
    }
    return out;
  }

  std::unique_ptr<Window> win;
  std::vector<Command> commands;
  int f8 = 0;
  // Set by pumpUntil when it meets WM_QUIT and not cleared by make().
  bool quit = false;
};

TEST_F(Win32WindowTest, MainWindowClassTitleStyleSizeAndPlace) {
  EXPECT_EQ(classOf(main()), "TolvoDesktopReview5");
  EXPECT_EQ(windowText(main()), L"Tolvo v5   \u2022   Reading review   |   Simulation");
  LONG style = GetWindowLongW(main(), GWL_STYLE);
  // The mask is WS_CAPTION (0x00C00000), WS_SYSMENU (0x00080000) and WS_MINIMIZEBOX (0x00020000)
  // together. The next check rules out maximizing and resizing, as the layout has one fixed size.
  EXPECT_EQ(style & 0x00CA0000, 0x00CA0000);
  EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  RECT client{};
  GetClientRect(main(), &client);
  EXPECT_EQ(client.right - client.left, 1152);
  EXPECT_EQ(client.bottom - client.top, 724);

  // Grows the 1152 by 724 client area by the frame and caption to get the outer size. Half of what
  // the work area has left over is then the expected left and top.
  RECT outer{0, 0, 1152, 724};
  AdjustWindowRect(&outer, 0x00CA0000, FALSE);
  RECT placed{};
  GetWindowRect(main(), &placed);
  EXPECT_EQ(placed.left, (1182 - (outer.right - outer.left)) / 2);
  EXPECT_EQ(placed.top, (789 - (outer.bottom - outer.top)) / 2);
}

TEST_F(Win32WindowTest, SmallWorkAreaScalesWindowControlsAndFonts) {
  make(false, WorkArea{0, 0, 640, 480});
  EXPECT_DOUBLE_EQ(win->scale(), 0.55);
  RECT client{};
  GetClientRect(main(), &client);
  EXPECT_EQ(client.right, 634);  // 1152 * 0.55 + 0.5
  EXPECT_EQ(client.bottom, 398);
  win->page = 1;
  win->btn(10, "First", 20, 63, 170, 34);
  // Each value is multiplied by 0.55 and rounded to the nearest pixel: 20 gives 11, 63 gives 34.65
  // and so 35, 170 gives 93.5 and so 94, 34 gives 18.7 and so 19.
  RECT r = clientRect(control(10));
  EXPECT_EQ(r.left, 11);
  EXPECT_EQ(r.top, 35);
  EXPECT_EQ(r.right - r.left, 94);
  EXPECT_EQ(r.bottom - r.top, 19);

  // The three tables share one index, the font number the window layer uses. Font 4, for instance,
  // is Consolas at size 15 and weight 400.
  const wchar_t* faces[6] = {L"Segoe UI", L"Segoe UI", L"Segoe UI",
                             L"Segoe UI", L"Consolas", L"Segoe UI"};
  const int sizes[6] = {16, 15, 24, 14, 15, 18};
  const int weights[6] = {400, 600, 650, 400, 400, 600};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(FontHandle(*win, i), sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
    // A negative height asks Windows for the character height instead of the cell height. The size
    // is scaled by the same sz() the window uses.
    EXPECT_EQ(lf.lfHeight, -win->sz(sizes[i]));
    EXPECT_EQ(lf.lfWeight, weights[i]);
    EXPECT_EQ(std::wstring(lf.lfFaceName), faces[i]);
    EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
  }
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control(10), WM_GETFONT, 0, 0)),
            FontHandle(*win, 1));
}

TEST_F(Win32WindowTest, ControlsHaveTheirClassesStylesAndLimits) {
  buildPage();
  EXPECT_EQ(classOf(control(10)), "Button");
  EXPECT_EQ(classOf(control(14)), "Static");
  EXPECT_EQ(classOf(control(18)), "Edit");
  EXPECT_EQ(classOf(control(20)), "ListBox");
  EXPECT_EQ(GetDlgCtrlID(control(25)), 25);
  EXPECT_TRUE(GetWindowLongW(control(10), GWL_STYLE) & WS_TABSTOP);
  EXPECT_FALSE(GetWindowLongW(control(14), GWL_STYLE) & WS_TABSTOP);
  EXPECT_TRUE(GetWindowLongW(control(14), GWL_STYLE) & SS_NOPREFIX);
  EXPECT_TRUE(GetWindowLongW(control(99), GWL_STYLE) & SS_CENTERIMAGE);

  LONG editStyle = GetWindowLongW(control(18), GWL_STYLE);
  EXPECT_TRUE(editStyle & ES_AUTOHSCROLL);
  EXPECT_FALSE(editStyle & ES_PASSWORD);
  EXPECT_TRUE(GetWindowLongW(control(18), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  EXPECT_EQ(SendMessageW(control(18), EM_GETLIMITTEXT, 0, 0), 1024);
  // The edit call takes no height, so the 30 pixels are the window layer's own choice at full
  // scale.
  RECT e = clientRect(control(18));
  EXPECT_EQ(e.bottom - e.top, 30);
  win->edit(21, "", 20, 500, 200, true);
  EXPECT_TRUE(GetWindowLongW(control(21), GWL_STYLE) & ES_PASSWORD);

  LONG listStyle = GetWindowLongW(control(20), GWL_STYLE);
  EXPECT_TRUE(listStyle & LBS_NOTIFY);
  // A sorted list would move rows away from the index they were added at, and the pages look rows
  // up by index.
  EXPECT_FALSE(listStyle & LBS_SORT);
  // The list is 500 wide but scrolls sideways over 1800 pixels, so long rows can be read to their
  // end.
  EXPECT_EQ(SendMessageW(control(20), LB_GETHORIZONTALEXTENT, 0, 0), 1800);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control(20), WM_GETFONT, 0, 0)),
            FontHandle(*win, 4));
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control(18), WM_GETFONT, 0, 0)),
            FontHandle(*win, 0));

  // Items keep the order they were added in.
  win->add(20, "a first");
  EXPECT_EQ(win->count(20), 6);
  wchar_t item[32] = {};
  SendMessageW(control(20), LB_GETTEXT, 5, reinterpret_cast<LPARAM>(item));
  EXPECT_EQ(std::wstring(item), L"a first");

  // clearPage destroys every control, the unnamed ones too.
  HWND header = GetWindow(main(), GW_CHILD);
  ASSERT_NE(header, nullptr);
  win->clearPage();
  EXPECT_FALSE(win->pageReady);
  EXPECT_FALSE(win->has(10));
  EXPECT_EQ(GetWindow(main(), GW_CHILD), nullptr);
}

TEST_F(Win32WindowTest, TextsListsAndShortenedReads) {
  buildPage();
  // The explicit length of 5 keeps the zero byte, which would otherwise end the string after "a".
  // The zero must come out as a space, because Windows text stops at the first zero.
  win->set(14, std::string("a\0b\xC3\xA9", 5));
  EXPECT_EQ(windowText(control(14)), L"a b\u00e9");
  EXPECT_EQ(win->read(14), "a b\xC3\xA9");
  win->set(14, "  padded \r\n");
  // text() trims the spaces and line ends around the content, while read() gives it back as it
  // stands.
  EXPECT_EQ(win->text(14), "padded");
  win->notify("Saved.");
  EXPECT_EQ(win->read(99), "Saved.");
  // A button shows "&" as it is, not as a mnemonic.
  win->set(10, "Ledger & recovery");
  // The ampersand is doubled in the control, since a button draws a single one as an underline.
  // read() and texts() give the single form back, so callers never meet the doubling.
  EXPECT_EQ(windowText(control(10)), L"Ledger && recovery");
  EXPECT_EQ(win->read(10), "Ledger & recovery");
  win->btn(11, "A & B", 300, 60, 100, 34);
  EXPECT_EQ(windowText(control(11)), L"A && B");
  EXPECT_EQ(win->texts().back(), "A & B");

  // Pins the limit on both sides: 65534 characters come back whole, and one more reads as empty
  // text, not as a shortened one.
  win->set(14, std::string(65534, 'x'));
  EXPECT_EQ(win->read(14).size(), 65534u);
  win->set(14, std::string(65535, 'x'));
  EXPECT_EQ(win->read(14), "");

  EXPECT_EQ(win->index(20), -1);
  win->selectAt(20, 3);
  EXPECT_EQ(win->index(20), 3);
  win->resetList(20);
  EXPECT_EQ(win->count(20), 0);
  EXPECT_EQ(win->index(20), -1);
  // An id that no control on the page has gives empty text and a count of 0.
  EXPECT_EQ(win->read(404), "");
  EXPECT_EQ(win->count(404), 0);
  EXPECT_TRUE(commands.empty());  // none of this was the user's doing
}

TEST_F(Win32WindowTest, UserActionsReachTheCommandTableOnlyWhenTheyShould) {
  win->pageReady = false;
  buildPage();
  // Building a page with the commands still off: nothing gets through.
  win->pageReady = false;
  // Changing an edit's text raises EN_CHANGE even when the program does it, so this would be
  // recorded if pageReady did not hold it back.
  win->set(18, "typed while building");
  SendMessageW(control(10), BM_CLICK, 0, 0);
  EXPECT_TRUE(commands.empty());
  win->pageReady = true;

  SendMessageW(control(10), BM_CLICK, 0, 0);
  // The same kind of change with commands on does count: it is the {18, EN_CHANGE} entry expected
  // below.
  win->set(18, "ab");
  clickRow(20, 2);
  win->selectAt(20, 4);  // the program's own choice is no command
  clickRow(20, 1);
  // A double click on the row already chosen adds LBN_DBLCLK but no further selection change. The
  // two LBN_SELCHANGE entries come from the clicks on rows 2 and 1.
  clickRow(20, 1, WM_LBUTTONDBLCLK);
  // A command message that names no control is not a command.
  SendMessageW(main(), WM_COMMAND, MAKEWPARAM(10, BN_CLICKED), 0);
  std::vector<Command> want = {{10, BN_CLICKED},
                               {18, EN_CHANGE},
                               {20, LBN_SELCHANGE},
                               {20, LBN_SELCHANGE},
                               {20, LBN_DBLCLK}};
  std::vector<Command> got = acted();
  EXPECT_EQ(got.size(), want.size());
  // Stops at the shorter list, so a wrong count is reported with the differing entries and nothing
  // is read past the end.
  for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    EXPECT_EQ(got[i], want[i]) << i << ": " << got[i].id << "/" << got[i].code;
  }
  EXPECT_EQ(win->index(20), 1);
}

TEST_F(Win32WindowTest, StaticColoursFollowTheHighlightSet) {
  buildPage();
  EXPECT_TRUE(win->isHighlighted(99));
  EXPECT_FALSE(win->isHighlighted(14));
  HDC dc = CreateCompatibleDC(nullptr);
  // Asks the main window for a control's colours as Windows does before painting it. The answer
  // has two parts: the returned brush fills the area, and the text and background colours are set
  // on the device context.
  auto colours = [&](int id) {
    LRESULT brush = SendMessageW(main(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                 reinterpret_cast<LPARAM>(control(id)));
    LOGBRUSH lb{};
    GetObjectW(reinterpret_cast<HBRUSH>(brush), sizeof(lb), &lb);
    return std::vector<COLORREF>{lb.lbColor, GetTextColor(dc), GetBkColor(dc)};
  };
  // Brush and text background must be the same colour, or the text would stand in a box of another
  // shade.
  EXPECT_EQ(colours(99),
            (std::vector<COLORREF>{RGB(16, 60, 72), RGB(255, 255, 255), RGB(16, 60, 72)}));
  EXPECT_EQ(colours(14),
            (std::vector<COLORREF>{RGB(245, 247, 249), RGB(35, 54, 60), RGB(245, 247, 249)}));
  DeleteDC(dc);

  // As drawn on the screen, right after the page was built.
  pumpUntil([] { return false; }, 300);
  auto pixel = [&](int id) {
    HDC cdc = GetDC(control(id));
    // A point one pixel in from the corner shows the fill and not the text.
    COLORREF c = GetPixel(cdc, 1, 1);
    ReleaseDC(control(id), cdc);
    return c;
  };
  EXPECT_EQ(pixel(99), RGB(16, 60, 72));
  EXPECT_EQ(pixel(14), RGB(245, 247, 249));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"TolvoDesktopReview5", &wc));
  EXPECT_EQ(wc.hbrBackground, BrushHandle(*win, false));
}

TEST_F(Win32WindowTest, JobRefusesClicksAndClosingUntilItsCompletion) {
  buildPage();
  std::promise<void> release;
  // A shared future can be copied into the job. The worker waits on it, which keeps the job active
  // until release is set, with no dependence on timing.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<DWORD> workerThread{0};
  bool completed = false;
  win->job("Working...", [&, released]() -> Completion {
    workerThread = GetCurrentThreadId();
    released.wait();
    return [&] { completed = true; };
  });
  EXPECT_TRUE(win->busy());
  EXPECT_EQ(win->read(99), "Working...");
  // The buttons, the edit and the list are disabled during a job, while the plain label stays
  // enabled.
  for (int id : {1, 10, 18, 20, 25}) EXPECT_FALSE(IsWindowEnabled(control(id))) << id;
  EXPECT_TRUE(IsWindowEnabled(control(14)));

  int second = 0;
  // A job started while another is active is dropped, not queued: second is still 0 after the
  // first has finished.
  win->job("again", [&]() -> Completion {
    ++second;
    return [] {};
  });
  SendMessageW(control(10), BM_CLICK, 0, 0);
  // The button is disabled and would not send this itself. Sending the command straight to the
  // main window shows that the window refuses it too while busy.
  SendMessageW(main(), WM_COMMAND, MAKEWPARAM(25, BN_CLICKED),
               reinterpret_cast<LPARAM>(control(25)));
  SendMessageW(main(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(win->exists());
  EXPECT_EQ(win->read(99), "Wait for the active operation to finish.");

  release.set_value();
  // Busy ends only when the completion has been delivered, and that needs pumping on this thread.
  ASSERT_TRUE(pumpUntil([&] { return !win->busy(); }));
  EXPECT_TRUE(completed);
  EXPECT_NE(workerThread.load(), GetCurrentThreadId());
  EXPECT_EQ(second, 0);
  EXPECT_TRUE(commands.empty());
  for (int id : {1, 10, 18, 20, 25}) EXPECT_TRUE(IsWindowEnabled(control(id))) << id;
  SendMessageW(control(10), BM_CLICK, 0, 0);
  // Compares the full record, so it also proves that the refused clicks were not kept and replayed
  // after the job.
  EXPECT_EQ(commands, (std::vector<Command>{{10, BN_CLICKED}}));

  SendMessageW(main(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(win->exists());
  EXPECT_EQ(main(), nullptr);
  // Closing destroys the window at once, but the quit message has to be fetched from the queue
  // before quit is set.
  pumpUntil([&] { return quit; }, 2000);
  EXPECT_TRUE(quit);  // the message loop would end here
}

TEST_F(Win32WindowTest, UpdateCompletionArrivesFromAnotherThreadWhileBusy) {
  buildPage();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  win->job("Working...", [released]() -> Completion {
    released.wait();
    return [] {};
  });
  bool updated = false;
  // The thread holds its own copy of the queue handle. It is joined before any pumping, so the
  // completion is already waiting when the loop below starts.
  std::thread([q = win->updateQueueHandle(), &updated] {
    q->Put([&updated] { updated = true; });
  }).join();
  ASSERT_TRUE(pumpUntil([&] { return updated; }));
  EXPECT_TRUE(win->busy());  // the update completion leaves the job alone
  // Without this the worker would wait for ever and the window would stay busy.
  release.set_value();
  ASSERT_TRUE(pumpUntil([&] { return !win->busy(); }));
}

// Runs the real message loop over the posted messages, then closes the
// window from inside the loop so Run returns.
class LoopTest : public Win32WindowTest {
 protected:
  // The keys are posted before the queue entry that closes the window, so the loop handles them
  // while the window still exists. Run() returns only after the close, so a test that goes on
  // needs a new window from make().
  void runPosted(const std::vector<MSG>& posted) {
    for (const MSG& m : posted) PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
    win->updateQueue().Put([this] {
      focusAtEnd = GetFocus();
      PostMessageW(main(), WM_CLOSE, 0, 0);
    });
    win->Run();
  }
  MSG key(HWND to, WPARAM vk) { return MSG{to, WM_KEYDOWN, vk, 1, 0, {}}; }
  HWND focusAtEnd = nullptr;
};

TEST_F(LoopTest, F8OnlyOnTheReviewPageWhenIdle) {
  buildPage();
  runPosted({key(control(18), VK_F8), key(control(20), VK_F8)});
  // One press goes to the edit and one to the list. Both count, so the loop picks out F8 whichever
  // control it is addressed to.
  EXPECT_EQ(f8, 2);
  EXPECT_FALSE(win->exists());

  f8 = 0;
  make(false, WorkArea{0, 0, 1182, 789});
  buildPage();
  // Set after buildPage(), which puts the page back to 1.
  win->page = 2;
  runPosted({key(control(18), VK_F8)});
  EXPECT_EQ(f8, 0);
}

// Keys go to the focused control, and the focus follows the active window
// of the whole display, which tests running beside this one may take. A run
// in which the focus was elsewhere when the key arrived is made again.
struct KeyRun {
  bool focused = false;  // the control had the focus when the key came
  int focusAfter = -1;   // id of the control with the focus afterwards
};

TEST_F(LoopTest, TabMovesBetweenControlsAndEnterClicksOnlyAFocusedButton) {
  // Makes a fresh window for each attempt, up to ten, and stops at the first in which the control
  // had the focus. The caller must check focused before it trusts the rest of the result.
  auto press = [&](int id, WPARAM vk) {
    KeyRun run;
    for (int attempt = 0; attempt < 10 && !run.focused; ++attempt) {
      make(false, WorkArea{0, 0, 1182, 789});
      buildPage();
      SetForegroundWindow(main());
      SetFocus(control(id));
      // Drops the commands of an earlier attempt, so acted() afterwards shows the effect of this
      // key alone.
      commands.clear();
      HWND target = control(id);
      // Two steps: the first notes the focus and posts the key, and the second, queued behind it,
      // reads where the focus went and closes the window.
      win->updateQueue().Put([&, target, vk] {
        run.focused = GetFocus() == target;
        PostMessageW(target, WM_KEYDOWN, vk, 1);
        win->updateQueue().Put([&] {
          HWND f = GetFocus();
          run.focusAfter = f == nullptr ? -1 : GetDlgCtrlID(f);
          PostMessageW(main(), WM_CLOSE, 0, 0);
        });
      });
      win->Run();
    }
    return run;
  };

  KeyRun tab = press(10, VK_TAB);
  ASSERT_TRUE(tab.focused);
  // Control 14 lies between the two in creation order, but it is a label without WS_TABSTOP, so
  // Tab passes over it.
  EXPECT_EQ(tab.focusAfter, 18);

  // Enter in an edit clicks nothing (not the control of id 1)...
  KeyRun inEdit = press(18, VK_RETURN);
  ASSERT_TRUE(inEdit.focused);
  EXPECT_TRUE(acted().empty()) << acted().front().id;

  // ...and on a focused button it clicks that button.
  KeyRun onButton = press(25, VK_RETURN);
  ASSERT_TRUE(onButton.focused);
  EXPECT_EQ(acted(), (std::vector<Command>{{25, BN_CLICKED}}));
}

// Finds the top-level window of this process with the given title.
HWND findTitled(const std::wstring& title, int ms = 10000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    // Suites running beside this one may show boxes with the same title.
    for (HWND h = FindWindowExW(nullptr, nullptr, nullptr, title.c_str()); h != nullptr;
         h = FindWindowExW(nullptr, h, nullptr, title.c_str())) {
      DWORD pid = 0;
      GetWindowThreadProcessId(h, &pid);
      if (pid == GetCurrentProcessId()) return h;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

TEST_F(Win32WindowTest, QuestionBoxHasTheCaptionAndNoAsDefault) {
  buildPage();
  // Enter takes the default answer: No.
  std::atomic<bool> found{false};
  std::atomic<bool> noIsDefault{false};
  std::thread enter([&] {
    HWND box = findTitled(L"Tolvo v5   |   Simulation");
    if (box == nullptr) return;
    found = true;
    // The box may still be setting itself up when it is found.
    for (int i = 0; i < 250 && !noIsDefault; ++i) {
      HWND no = GetDlgItem(box, IDNO);
      // The low four bits of a button's style hold its type. Visibility is checked as well,
      // because the key should arrive only when the box is ready for it.
      noIsDefault = no != nullptr && IsWindowVisible(box) &&
                    (GetWindowLongW(no, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
      if (!noIsDefault) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Posted even if No never became the default within about five seconds, so that the box can
    // still close and ask() return.
    PostMessageW(box, WM_KEYDOWN, VK_RETURN, 1);
  });
  bool answer = win->ask("Continue?");
  enter.join();
  ASSERT_TRUE(found);
  EXPECT_TRUE(noIsDefault);
  EXPECT_FALSE(answer);

  std::thread yes([&] {
    HWND box = findTitled(L"Tolvo v5   |   Simulation");
    // Sends the command a click on Yes would produce, so this half does not depend on the keyboard
    // focus.
    if (box != nullptr) PostMessageW(box, WM_COMMAND, IDYES, 0);
  });
  EXPECT_TRUE(win->ask("Continue?"));
  yes.join();
}

TEST_F(Win32WindowTest, SelfTestAnswersEveryQuestionYesAndShowsNoBox) {
  make(true, WorkArea{0, 0, 1182, 789});
  buildPage();
  EXPECT_TRUE(win->ask("Continue?"));
  EXPECT_FALSE(win->popup("note", MB_ICONINFORMATION));
  win->warn(Error("ledger is locked by another worker"));
  EXPECT_EQ(win->read(99), "Action stopped. ledger is locked by another worker");
  // A status without an error leaves the earlier message in place.
  win->warn(OK());
  EXPECT_EQ(win->read(99), "Action stopped. ledger is locked by another worker");
  EXPECT_EQ(win->pick(), "");
}

TEST_F(Win32WindowTest, FileDialogCancelGivesNothingAndAChosenWorkbookItsPath) {
  buildPage();
  std::atomic<bool> found{false};
  std::thread cancel([&] {
    HWND dialog = findTitled(L"Choose a meter reading workbook");
    if (dialog == nullptr) return;
    found = true;
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  std::string chosen = win->pick();
  cancel.join();
  EXPECT_TRUE(found);
  EXPECT_EQ(chosen, "");

  // A workbook named in the dialog's file name box comes back as its path.
  wchar_t tempDir[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, tempDir), 0u);
  std::wstring path = std::wstring(tempDir) + L"tolvo-pick-test.xlsx";
  // The file is created empty, since only its path is compared. The handle is closed at once
  // because it was opened without sharing, which would keep the dialog from opening the file.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  std::thread choose([&] {
    HWND dialog = findTitled(L"Choose a meter reading workbook");
    if (dialog == nullptr) return;
    SetDlgItemTextW(dialog, 0x047C, path.c_str());  // the file name box
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  chosen = win->pick();
  choose.join();
  DeleteFileW(path.c_str());
  std::string want;
  for (wchar_t c : path) want.push_back(static_cast<char>(c));
  EXPECT_EQ(chosen, want);
}

}  // namespace
}  // namespace tolvo::desktop
