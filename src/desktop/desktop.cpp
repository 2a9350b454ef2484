/*
 * Builds the desktop object, connects the window's events to its methods and runs it from creation
 * to shutdown. The window calls back into action, shortcut and the other handlers, while store and
 * archive derive their places from the data folder. The mail client is created on demand and then
 * reused.
 */
#include "desktop/desktop.h"

#include <cstdlib>
#include <limits>

#include "base/strings.h"
#include "base/timestamp.h"
#include "platform/local_time.h"
#include "platform/user.h"
#include "review/confirm.h"
#include "update/settings.h"

namespace tolvo::desktop {

std::string_view ExpectedProgram(std::string_view lane) {
  // Any lane other than the final one gets the second code.
  return lane == kLaneFinal ? "RK482P" : "RK417P";
}

std::string MailDate(std::string_view date) {
  int64_t ms = 0;
  // Only numbers above 100000000000 are taken as milliseconds, which is early 1973. A compact date
  // such as 20260115 is therefore shown unchanged.
  if (!ParseInt64(date, ms) || ms <= 100000000000) return std::string(date);
  // Beyond the year 2262 the clock's nanoseconds overflow; such a date is
  // shown as it came.
  if (ms > std::numeric_limits<int64_t>::max() / 1000000) return std::string(date);
  Time t{std::chrono::milliseconds(ms)};
  // The month is written in English whatever the machine's locale says.
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string month = platform::FormatLocal(t, "%m");
  int m = std::atoi(month.c_str());
  if (m < 1 || m > 12) return std::string(date);
  return Str(platform::FormatLocal(t, "%d"), " ", kMonths[m - 1], " ",
             platform::FormatLocal(t, "%Y %H:%M"));
}

// The handlers capture this, so the object must stay at the same address for as long as the window
// can call them.
Desktop::Desktop(Options options)
    : win(options.selfTest,
          Window::Handlers{[this](int id, int code) { action(id, code); },
                           [this] { jumpNextIssue(); }, [this] { return closeDuringJob(); },
                           [this](Shortcut key, int focused) { return shortcut(key, focused); }}),
      selfTest(options.selfTest),
      dataDir(std::move(options.dataDir)),
      updateStatus(update::InitialUpdateStatus()),
      workArea_(options.workArea),
      mailCAFile_(std::move(options.mailCAFile)) {
  if (options.updates) updates = std::move(*options.updates);
}

Desktop::~Desktop() = default;

// A store is made on each call from the current lane, so a lane switch takes effect with the next
// call.
ledger::Store Desktop::store() const { return ledger::NewStore(dataDir / "simulation" / lane); }

std::filesystem::path Desktop::archive() const { return dataDir / review::kSavedBooksFolder; }

std::string Desktop::operatorName() { return platform::UserName(); }

Result<net::Client> Desktop::mailClient() {
  if (!mailClient_) {
    Result<net::Client> made = mailbox::NewClient(mailCAFile_);
    // A failure is not remembered, so the next call tries again.
    if (!made) return Fail(made.error());
    mailClient_ = std::move(*made);
  }
  return *mailClient_;
}

Status Desktop::createWindow() {
  Status made = win.Create(workArea_);
  if (!made) return made;
  showPage(kReviewPage);
  return OK();
}

Status Desktop::start() {
  Status made = createWindow();
  if (!made) return made;
  // The self test gets a created window with its first page, but returns without showing it or
  // entering the message loop.
  if (selfTest) return smoke();
  win.Show();
  win.Run();
  endUpdateFetch();
  return OK();
}

}  // namespace tolvo::desktop
