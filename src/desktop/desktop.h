// The desktop: the process-wide state of the program and every page and
// command that works on it.
//
// One Desktop exists per run. It is created, read and written only on the UI
// thread; background work receives copies of what it needs and hands its
// results back as completions (window.h).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/limits.h"
#include "base/result.h"
#include "desktop/update_worker.h"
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

// How long the way out waits for a cancelled update fetch.
inline constexpr std::chrono::milliseconds kUpdateExitWait{2000};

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

// MailDate: a base-10 integer above 100,000,000,000 is milliseconds since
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
  // shortcut: Enter runs the command of the field it is pressed in; Ctrl+O
  // opens a file and Ctrl+F goes to the filter on the review page; F5
  // rebuilds the page on pages 1 to 4. True when the key was used.
  bool shortcut(Shortcut key, int focusedId);
  void laneSwitch();
  void reconcile();
  void terminalCheck();

  // --- Page frame, review page and text display ---
  void showPage(int n);
  void reviewPage();
  void showFiles();
  // refreshReview: `changed`, when given, lists the only lines of the view
  // that differ from the view shown before.
  void refreshReview(const std::vector<size_t>* changed = nullptr);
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
  // blockedByHoldWithoutReceipt: an attempt of the lane is held in flight
  // with no receipt on disk (only clearing its hold lets runs go on).
  bool blockedByHoldWithoutReceipt() const;
  // stopRun asks a running simulation to stop after the event in hand.
  void stopRun();
  // closeDuringJob: the window was asked to close while a job runs. During a
  // simulated run the clerk may stop it and close once it has stopped.
  bool closeDuringJob();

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
  // endUpdateFetch runs once the window is gone: it cancels a scheduled
  // fetch still in flight and waits for it at most kUpdateExitWait. A fetch
  // that is still running then ends the process at once with exit code 0,
  // after releasing the desktop lock.
  void endUpdateFetch();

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

  // --- Work the window's thread keeps instead of doing again ---
  // Workbooks as read, by book id, the most recently used first: every
  // version of a book builds from one reading. Two are kept, the current
  // book's and the one before (a reading can be as large as its view), so
  // that a workbook that fails to open leaves the current book's in place.
  static constexpr size_t kKeptReadings = 2;
  std::vector<std::unique_ptr<const review::Workbook>> readings;
  // The reading of a book's bytes, kept; null when they do not read (the
  // build then gives the reason).
  const review::Workbook* reading(std::string_view bytes);
  Result<review::View> build(const review::Book& b);
  // The view of a saved review found again on opening its workbook, from
  // the view of the workbook's trial build (`read` its reading, may be null).
  Result<review::View> restoredView(const review::Book& b, const review::Workbook* read,
                                    review::View trial);
  // The saved workbooks list's line of each file, and the book id when it
  // was readable, valid while the file keeps its size and modification time.
  struct SavedEntry {
    uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    std::string line;
    std::string id;
  };
  std::map<std::filesystem::path, SavedEntry> savedEntries;
  // Remember the list entry of a book just saved or loaded from its file.
  void rememberSaved(const review::Book& b);
  // The review list's line and lower-case search text of every line of the
  // view, made when a view is shown and, after a change, again only for the
  // lines it changed; the lines on screen, and what the list was last
  // filtered with, so that a longer needle searches only the rows still
  // listed and only the lines that differ are put into the list.
  std::vector<std::string> rowLines;
  std::vector<std::string> rowSearch;
  std::vector<std::string> listedLines;
  std::string listedNeedle;
  bool listedIssuesOnly = false;
  bool listedValid = false;
  bool listedFromView = false;
  // prepareRows makes the texts of every line, or with `changed` (positions
  // in the view's lines) of those lines only.
  void prepareRows(const std::vector<size_t>* changed = nullptr);
  ledger::Preview confirmed;
  std::vector<std::string> ledgerKeys;
  std::string mailServer;
  std::string mailAddress;
  std::string mailFolder;
  std::vector<mailbox::Attachment> attachments;
  std::string session = "A";
  bool updateInFlight = false;
  update::UpdateRuntime updates;
  // The thread of the scheduled fetch (declared after the window, so it is
  // stopped before the window's queue goes away).
  UpdateWorker updateWorker;

 private:
  Result<net::Client> mailClient();

  std::optional<WorkArea> workArea_;
  std::string mailCAFile_;
  std::optional<net::Client> mailClient_;
  // The stop request of the simulated run in progress, if one runs.
  std::shared_ptr<std::atomic<bool>> runStop_;
  // The clerk chose to close once the run has stopped.
  bool closeAfterRun_ = false;
};

// runApp: the start-up sequence. The data folder is the user's, or a fresh
// temporary folder in self-test mode (removed on every way out).
Status runApp(bool selfTest);

// RunMain is the whole program: decides the mode from the command line, runs
// runApp and reports a failure; returns the exit code.
int RunMain(int argc, char** argv);

}  // namespace tolvo::desktop
