// What the clerk waits for on the window's thread, on a large review: a
// 20,000-row workbook opened in a lane that already holds 10 saved books of
// 12 MiB each.
//
//   desktop_bench WORKBOOK.xlsx [REPETITIONS]
//
// Prints the median and the largest time of each step in milliseconds:
//   open           end of the file dialog to the built page (the workbook is
//                  new to the lane the first time, restored afterwards)
//   keystroke      one character typed into the filter edit (or taken away),
//                  the list refiltered and painted
//   edit (thread)  "Save edit" pressed: the command's time on the window's
//                  thread
//   edit (usable)  from the press until the controls work again
// The goals: keystroke and edit (thread) at most 50 ms, edit (usable) at
// most 150 ms, open at most 300 ms.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/constants.h"
#include "desktop/control_ids.h"
#include "desktop/desktop.h"
#include "platform/text_path.h"
#include "review/book.h"

// The same steps on either window backend: Qt's offscreen platform here, the
// Win32 window of the Windows build under Wine (built by hand there, see
// bench/README.md).
#ifdef _WIN32
// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// clang-format on
#include "base/encoding.h"
#else
#include <QApplication>

#include "desktop/window_qt.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace tolvo;
using namespace tolvo::desktop;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Series {
  const char* name;
  std::vector<double> times;
  void print() const {
    std::vector<double> t = times;
    std::sort(t.begin(), t.end());
    std::printf("%-16s median %8.1f ms   max %8.1f ms   (%zu runs)\n", name, t[t.size() / 2],
                t.back(), t.size());
  }
};

#ifdef _WIN32
// Every message waiting is handled, as the message loop would.
void settle() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}
void waitForMessages() { MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT); }
void setEnv(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
#else
void settle() { QCoreApplication::processEvents(); }
void waitForMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); }
void setEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
#endif

// A saved book of 12 MiB of workbook bytes. Listing saved books never reads
// the workbook inside, so the bytes need not be one.
void saveBigBook(const fs::path& archive, int n) {
  std::mt19937_64 random(static_cast<uint64_t>(n) + 1);
  std::string bytes(12 * 1024 * 1024, '\0');
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    uint64_t v = random();
    std::memcpy(&bytes[i], &v, 8);
  }
  review::Book b;
  b.ID = review::ID(bytes);
  b.Name = "archive-" + std::to_string(n) + ".xlsx";
  b.Mode = "TEST";
  b.Original = std::move(bytes);
  Status saved = b.Save(archive);
  if (!saved) {
    std::fprintf(stderr, "cannot save a book: %s\n", saved.error().message().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  if (args.empty()) {
    std::fprintf(stderr, "usage: desktop_bench WORKBOOK.xlsx [REPETITIONS]\n");
    return 2;
  }
  const fs::path workbook = fs::absolute(platform::PathFromUTF8(args[0]));
  const int reps = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 5;

#ifdef _WIN32
  const fs::path tmp =
      fs::temp_directory_path() / ("tolvo-desktop-bench-" + NewRandomID().value().substr(0, 10));
  if (!fs::create_directory(tmp)) return 1;
  setEnv("LOCALAPPDATA", platform::PathToUTF8(tmp / "data"));
  setEnv("USERNAME", "bench");
#else
  char pattern[] = "/tmp/tolvo-desktop-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path tmp = pattern;
  setEnv("QT_QPA_PLATFORM", "offscreen");
  setEnv("XDG_DATA_HOME", (tmp / "data").string());
  setEnv("XDG_CONFIG_HOME", (tmp / "config").string());
  setEnv("HOME", tmp.string());
  setEnv("USER", "bench");
  SetApplicationIdentity();
  static char program[] = "desktop_bench";
  static char* qtArgv[] = {program, nullptr};
  int qtArgc = 1;
  QApplication app(qtArgc, qtArgv);
  QApplication::setStyle("Fusion");
  QApplication::setQuitOnLastWindowClosed(false);
#endif
  // The folder goes on every way out, a failed step's included.
  struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } removeOnExit{tmp};

  int code = 0;
  {
    Options o;
    o.dataDir = tmp / "desk";
    o.workArea = WorkArea{0, 0, 1920, 1040};
    Desktop d(std::move(o));
    d.win.boxAnswer = [](const std::string& message, uint32_t) {
      std::fprintf(stderr, "box: %s\n", message.c_str());
      return false;
    };
    d.win.pickAnswer = [&] { return platform::PathToUTF8(workbook); };
    if (Status made = d.createWindow(); !made) {
      std::fprintf(stderr, "%s\n", made.error().message().c_str());
      return 1;
    }
    d.win.Show();
    for (int n = 0; n < 10; ++n) saveBigBook(d.archive(), n);
    d.showPage(kReviewPage);
    settle();

    Series open{"open", {}};
    for (int r = 0; r < reps; ++r) {
      auto t0 = Clock::now();
      Status opened = d.openLocal();
      settle();
      open.times.push_back(ms(Clock::now() - t0));
      if (!opened) {
        std::fprintf(stderr, "open: %s\n", opened.error().message().c_str());
        return 1;
      }
    }
    std::printf("rows listed: %d\n", d.win.count(kRowsList));

    Series keys{"keystroke", {}};
    const std::string needle = "mtr0001";
    for (int r = 0; r < reps; ++r) {
      std::vector<std::string> texts;
      for (size_t n = 1; n <= needle.size(); ++n) texts.push_back(needle.substr(0, n));
      for (size_t n = needle.size(); n-- > 0;) texts.push_back(needle.substr(0, n));
      for (const std::string& text : texts) {
        auto t0 = Clock::now();
        d.win.set(kFilterEdit, text);
        settle();
        keys.times.push_back(ms(Clock::now() - t0));
      }
    }

    Series thread{"edit (thread)", {}};
    Series usable{"edit (usable)", {}};
    for (int r = 0; r < reps; ++r) {
      // A mapped row without warnings: only those take an edit.
      int position = -1;
      for (size_t p = 0, seen = 0; p < d.rowIndex.size(); ++p) {
        const review::Line& line = d.view.Lines[static_cast<size_t>(d.rowIndex[p])];
        if (!line.Row.SourceCell.empty() && line.Warnings.empty() && seen++ == size_t(r)) {
          position = static_cast<int>(p);
          break;
        }
      }
      d.win.selectAt(kRowsList, position);
      d.selectLine();
      d.win.set(kReadingEdit, std::to_string(7000 + r));
      d.win.set(kReviewNoteEdit, "read again from the photo");
      const int64_t before = d.book->Version;
      auto t0 = Clock::now();
      d.action(kSaveEditButton, kClicked);
      thread.times.push_back(ms(Clock::now() - t0));
      while (d.win.busy()) {
        waitForMessages();
        settle();
      }
      settle();
      usable.times.push_back(ms(Clock::now() - t0));
      if (d.book->Version != before + 1) {
        std::fprintf(stderr, "the edit was not saved: %s\n", d.win.read(kStatusLine).c_str());
        code = 1;
        break;
      }
    }
    open.print();
    keys.print();
    thread.print();
    usable.print();
  }
  return code;
}
