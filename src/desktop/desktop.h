// The desktop: the process-wide state of the program and every page and
// command that works on it.
//
// One Desktop exists per run. It is created, read and written only on the UI
// thread; background work receives copies of what it needs and hands its
// results back as completions (window.h).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/limits.h"
#include "base/result.h"
#include "desktop/window.h"
#include "ledger/lock.h"
#include "ledger/preview.h"
#include "ledger/store.h"
#include "mailbox/mailbox.h"
#include "review/book.h"
#include "terminal/observation.h"
#include "update/desktop_update.h"

namespace tolvo::desktop {

inline constexpr std::string_view kLaneTest = "TEST";
inline constexpr std::string_view kLaneFinal = "FINAL";

// Pages, by number.
inline constexpr int kReviewPage = 1;
inline constexpr int kMailPage = 2;
inline constexpr int kTerminalPage = 3;
inline constexpr int kLedgerPage = 4;
inline constexpr int kPreviewPage = 5;
inline constexpr int kTextPage = 6;

// The five built-in samples, in list order.
inline constexpr std::string_view kSampleNames[5] = {
    "01-clean.xlsx", "02-renamed.xlsx", "03-changed.xlsx", "04-ambiguous.xlsx", "05-sections.xlsx"};

// Largest local file read: 12 MiB and one byte, so that an over-size file
// reaches the review model and is refused there.
inline constexpr size_t kLocalReadLimit = static_cast<size_t>(kWorkbookLimit) + 1;

// What the desktop is started with.
struct Options {
  bool selfTest = false;
  std::filesystem::path dataDir;
  // The work area the scale is computed from; the screen's when absent.
  std::optional<WorkArea> workArea;
  // How updates reach the world; the real program's unless a test sets it.
  std::optional<update::UpdateRuntime> updates;
  // FOR TESTS ONLY: a CA file the mail client trusts beside the system roots.
  std::string mailCAFile;
};

// The expected host program of a lane.
std::string_view ExpectedProgram(std::string_view lane);

// mailDate: a base-10 integer above 100,000,000,000 is milliseconds since
// 1970 and shows in local time as "05 Nov 2025 14:03"; any other text as is.
std::string MailDate(std::string_view date);

class Desktop {
 public:
  explicit Desktop(Options options);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // start: create the window and show the review page; then either the
  // self-test's result or the message loop until the window is closed.
  Status start();

  // --- Part of start-up, for the tests ---
  // Create the window and build the review page, without running anything.
  Status createWindow();

  // --- Services every page uses ---
  ledger::Store store() const;
  std::filesystem::path archive() const;
  static std::string operatorName();

  // --- Commands ---
  void action(int id, int code);
  void laneSwitch();
  void reconcile();
  void terminalCheck();

  // --- Page frame, review page and text display ---
  void showPage(int n);
  void reviewPage();
  void showFiles();
  void refreshReview();
  void filterRows();
  void selectLine();
  void jumpNextIssue();
  void inspectRow();
  void history();
  Status loadFile(int index);
  Status intake(std::string_view bytes, std::string_view name, std::string_view folder,
                std::string_view sender, std::string_view date, std::string_view subject);
  Status openLocal();
  Status openSample();
  const review::Line* selected() const;
  Status change(std::string_view action);
  void display(std::string_view title, std::string_view text);

  // --- Preview and simulation ---
  Status preview();
  void simulate(int64_t limit);

  // --- Ledger page ---
  void ledgerPage();
  void addLedgerLine(std::string_view line, std::string_view key);
  std::string selectedLedgerKey() const;
  Status clearHoldAction();
  Status resolveConflictAction();
  void details();

  // --- Mail page ---
  void mailPage();
  void mailAction(bool download);

  // --- Terminal page ---
  void terminalPage();

  // --- Self-test ---
  Status smoke();

  // --- Updates ---
  // The start-up gate: whether a newer build was installed and started.
  struct GateResult {
    bool relaunched = false;
    Status err;
  };
  GateResult checkUpdatesStartup();
  // The start-up gate as start-up runs it: true when a newer build was
  // started and this one must end; a failure becomes the update status.
  bool startupUpdateGate();
  void scheduleIdleUpdateCheck();

  // --- State (Parts of the desktop own these; see each page) ---
  Window win;
  bool selfTest = false;
  std::filesystem::path dataDir;
  std::string lane = std::string(kLaneTest);
  ledger::ReleaseFunc unlockDesktop;
  std::string updateStatus;
  std::optional<review::Book> book;
  review::View view;
  bool issuesOnly = false;
  std::vector<int> rowIndex;
  std::vector<std::filesystem::path> savedFiles;
  ledger::Preview confirmed;
  std::vector<std::string> ledgerKeys;
  std::string mailServer;
  std::string mailAddress;
  std::string mailFolder;
  std::vector<mailbox::Attachment> attachments;
  std::string session = "A";
  bool updateInFlight = false;
  update::UpdateRuntime updates;

 private:
  Result<net::Client> mailClient();

  std::optional<WorkArea> workArea_;
  std::string mailCAFile_;
  std::optional<net::Client> mailClient_;
};

// runApp: the start-up sequence. The data folder is the user's, or a fresh
// temporary folder in self-test mode (removed on every way out).
Status runApp(bool selfTest);

// RunMain is the whole program: decides the mode from the command line, runs
// runApp and reports a failure; returns the exit code.
int RunMain(int argc, char** argv);

}  // namespace tolvo::desktop
