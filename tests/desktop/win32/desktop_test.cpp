// The pages on the Win32 backend: the same page code as on Qt, driven with
// the messages a clerk's clicks and keys produce, and run by the real
// message loop.
#include "desktop/desktop.h"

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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/encoding.h"
#include "platform/file.h"
#include "platform/text_path.h"
#include "samples/samples.h"

namespace tolvo::desktop {
namespace {

namespace fs = std::filesystem;

class Win32DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp =
        fs::temp_directory_path() / ("tolvo-win32-desktop-" + NewRandomID().value().substr(0, 10));
    ASSERT_TRUE(fs::create_directory(tmp));
    _putenv_s("USERNAME", "clerk.one");
    Options o;
    o.dataDir = tmp / "desktop";
    o.workArea = WorkArea{0, 0, 1182, 789};
    d = std::make_unique<Desktop>(std::move(o));
    d->win.boxAnswer = [this](const std::string& message, uint32_t flags) {
      boxes.push_back(message);
      return (flags & MB_YESNO) != 0;
    };
    d->win.pickAnswer = [] { return std::string(); };
    Status made = d->createWindow();
    ASSERT_TRUE(made) << made.error().message();
    d->win.Show();
  }
  void TearDown() override {
    d.reset();
    std::error_code ec;
    fs::remove_all(tmp, ec);
  }

  HWND control(int id) const { return ControlWindow(d->win, id); }

  // A mouse click on a row of a list, as the list box sees it.
  void clickRow(int id, int row) {
    HWND l = control(id);
    SendMessageW(l, LB_SETTOPINDEX, static_cast<WPARAM>(row), 0);
    RECT item{};
    SendMessageW(l, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    SendMessageW(l, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(l, WM_LBUTTONUP, 0, at);
  }
  void click(int id) { SendMessageW(control(id), BM_CLICK, 0, 0); }

  fs::path tmp;
  std::unique_ptr<Desktop> d;
  std::vector<std::string> boxes;
};

TEST_F(Win32DesktopTest, OpenASampleStepThroughIssuesWithF8AndClose) {
  ASSERT_EQ(d->win.page, kReviewPage);
  clickRow(12, 4);  // 05-sections.xlsx
  click(kOpenSampleButton);
  ASSERT_EQ(d->win.count(kRowsList), 7) << (boxes.empty() ? "" : boxes.front());
  ASSERT_TRUE(d->book.has_value());

  // The rows with an open issue, in list order, as F8 must visit them.
  std::vector<int> issues;
  for (size_t p = 0; p < d->rowIndex.size(); ++p) {
    const review::Line& line = d->view.Lines[static_cast<size_t>(d->rowIndex[p])];
    if (!line.Excluded && !line.Issue.empty()) issues.push_back(static_cast<int>(p));
  }
  ASSERT_GE(issues.size(), 2u);

  // Two F8 presses through the real loop, then the close button's message.
  d->win.selectAt(kRowsList, -1);
  HWND main = MainWindow(d->win);
  HWND edit = control(kFilterEdit);
  std::vector<int> seen;
  PostMessageW(edit, WM_KEYDOWN, VK_F8, 1);
  d->win.updateQueue().Put([&] {
    seen.push_back(d->win.index(kRowsList));
    PostMessageW(edit, WM_KEYDOWN, VK_F8, 1);
    d->win.updateQueue().Put([&] {
      seen.push_back(d->win.index(kRowsList));
      PostMessageW(main, WM_CLOSE, 0, 0);
    });
  });
  d->win.Run();
  EXPECT_FALSE(d->win.exists());
  EXPECT_EQ(seen, (std::vector<int>{issues[0], issues[1]}));
}

TEST_F(Win32DesktopTest, EditWithANoteIsSavedAndShownAgain) {
  clickRow(12, 4);
  click(kOpenSampleButton);
  ASSERT_EQ(d->win.count(kRowsList), 7);
  clickRow(20, 0);
  ASSERT_EQ(d->win.index(kRowsList), 0);
  SetWindowTextW(control(kReadingEdit), L"268");
  SetWindowTextW(control(kReviewNoteEdit), L"synthetic review");
  click(kSaveEditButton);  // Save edit
  EXPECT_TRUE(boxes.empty()) << boxes.front();

  d->book.reset();
  d->showPage(kReviewPage);
  ASSERT_TRUE(d->book.has_value());
  EXPECT_EQ(d->book->Version, 2);
  EXPECT_EQ(d->view.Lines.at(0).Row.Reading, "268");
}

// A clerk's workbook in a folder named outside the ANSI code page and deeper
// than MAX_PATH, as the file dialog would return it (UTF-8 text): the page
// opens it, names the book after the file, and records the clerk by name.
TEST_F(Win32DesktopTest, OpensAWorkbookFromADeepNonASCIIFolder) {
  ::SetEnvironmentVariableW(L"USERNAME", L"J\u00fcrgen \u0141\u00f3d\u017a");
  fs::path folder = tmp / platform::PathFromUTF8("Z\xc3\xa4hler") /
                    platform::PathFromUTF8("\xc5\x81\xc3\xb3\x64\xc5\xba");
  while (folder.native().size() <= MAX_PATH + 20) {
    folder /= platform::PathFromUTF8(std::string(40, 'k') + "\xe6\xa4\x9c\xe9\x87\x9d");
  }
  ASSERT_TRUE(platform::MakeOwnerDirs(folder));
  fs::path file = folder / platform::PathFromUTF8("Z\xc3\xa4hler-\xe6\xa4\x9c\xe9\x87\x9d.xlsx");
  {
    auto out = platform::NewFile::CreateExclusive(file);
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_TRUE(out->WriteAll(samples::Read("01-clean.xlsx").value()));
    ASSERT_TRUE(out->Close());
  }
  d->win.pickAnswer = [&] { return platform::PathToUTF8(file); };
  click(10);  // Open file
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  ASSERT_TRUE(d->book.has_value());
  EXPECT_EQ(d->book->Name, "Z\xc3\xa4hler-\xe6\xa4\x9c\xe9\x87\x9d.xlsx");
  EXPECT_EQ(d->operatorName(), "J\xc3\xbcrgen \xc5\x81\xc3\xb3\x64\xc5\xba");
  _putenv_s("USERNAME", "clerk.one");
  (void)platform::RemoveFile(file);
  for (fs::path p = folder; p != tmp; p = p.parent_path()) {
    ::RemoveDirectoryW(platform::Win32Path(p).c_str());
  }
}

// Closing the window while a scheduled update fetch is in flight: the Win32
// loop ends, and the way out cancels the fetch and waits for it, so the
// program ends normally and at once.
TEST(Win32DesktopExit, ClosingTheWindowCancelsAFetchInFlight) {
  fs::path tmp =
      fs::temp_directory_path() / ("tolvo-win32-exit-" + NewRandomID().value().substr(0, 10));
  ASSERT_TRUE(fs::create_directory(tmp));
  {
    Options o;
    o.dataDir = tmp / "desktop";
    o.workArea = WorkArea{0, 0, 1182, 789};
    Desktop d(std::move(o));
    d.win.boxAnswer = [](const std::string&, uint32_t) { return false; };
    std::atomic<bool> cancelled{false};
    d.updateWorker.Start([&](const Context& ctx) {
      while (!ctx.Done()) ctx.Wait(std::chrono::milliseconds(5));
      cancelled = true;
    });
    // The clerk closes the window once it is on screen.
    std::thread clerk([] {
      std::wstring cls(kWindowClass, kWindowClass + std::strlen(kWindowClass));
      for (int i = 0; i < 2000; ++i) {
        HWND w = FindWindowW(cls.c_str(), nullptr);
        if (w != nullptr && IsWindowVisible(w)) {
          PostMessageW(w, WM_CLOSE, 0, 0);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    auto started = std::chrono::steady_clock::now();
    Status st = d.start();
    clerk.join();
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(d.updateWorker.running());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
}

// The window as the screen shows it, saved as a 24-bit BMP file.
bool savePicture(HWND window, const fs::path& file) {
  RECT r{};
  GetClientRect(window, &r);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const int w = r.right;
  const int h = r.bottom;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  const DWORD stride = static_cast<DWORD>((w * 3 + 3) & ~3);
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof(fh) + sizeof(bi.bmiHeader);
  fh.bfSize = fh.bfOffBits + stride * static_cast<DWORD>(h);
  bool ok = false;
  if (FILE* out = _wfopen(file.c_str(), L"wb")) {
    ok = std::fwrite(&fh, sizeof(fh), 1, out) == 1 &&
         std::fwrite(&bi.bmiHeader, sizeof(bi.bmiHeader), 1, out) == 1 &&
         std::fwrite(bits, stride * static_cast<DWORD>(h), 1, out) == 1;
    ok = std::fclose(out) == 0 && ok;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

void pumpFor(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG msg;
  while (std::chrono::steady_clock::now() < until) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Every page drawn by the real window, for a person to look at: BMP files in
// the build folder's desktop-pages (or the folder TOLVO_PAGES_DIR names).
TEST_F(Win32DesktopTest, PagePictures) {
  const char* given = std::getenv("TOLVO_PAGES_DIR");
#ifdef TOLVO_PAGES_DIR
  if (given == nullptr || *given == '\0') given = TOLVO_PAGES_DIR;
#endif
  if (given == nullptr || *given == '\0') GTEST_SKIP() << "no folder for the pictures";
  fs::path dir = given;
  fs::create_directories(dir);
  HWND main = MainWindow(d->win);
  // The picture is taken from the screen; tests running beside this one
  // show windows of their own there, which must stay below.
  SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  clickRow(12, 4);
  click(kOpenSampleButton);
  clickRow(20, 1);
  const std::pair<int, const char*> pages[] = {{kReviewPage, "1-review"},
                                               {kMailPage, "2-mail"},
                                               {kTerminalPage, "3-terminal"},
                                               {kLedgerPage, "4-ledger"}};
  for (const auto& [n, name] : pages) {
    if (n != kReviewPage) d->showPage(n);
    pumpFor(300);
    EXPECT_TRUE(savePicture(main, dir / (std::string("win32-") + name + ".bmp"))) << name;
  }
  d->showPage(kReviewPage);
  ASSERT_TRUE(d->preview());
  pumpFor(300);
  EXPECT_TRUE(savePicture(main, dir / "win32-5-preview.bmp"));
}

}  // namespace
}  // namespace tolvo::desktop
