// The window layer: the one fixed-size main window, its controls placed on
// the 1152 x 724 grid, texts and lists addressed by control id, message
// boxes, the file dialog, background jobs and the message loop.
//
// Pages never touch the toolkit; they call these operations. The backend is
// chosen when the program is built: Win32 (window_win32.cpp) for Windows, Qt
// Widgets (window_qt.cpp) elsewhere. Nothing of either toolkit shows in this
// header, so pages, commands and the self-test are one code on both. Every
// operation runs on the UI thread except where a comment says otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "desktop/bell.h"
#include "desktop/completion_queue.h"
#include "desktop/control_ids.h"
#include "desktop/progress_slot.h"

namespace tolvo::desktop {

// The usable area of the screen, in pixels; right and bottom are exclusive.
struct WorkArea {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// ScaleFor: the smallest of 1.25, (width - 30) / 1152 and (height - 65) / 724,
// but not below 0.55.
double ScaleFor(const WorkArea& area);

// A job's work runs on a worker thread, touches no desktop state and returns
// the completion that does the UI work.
using Work = std::function<Completion()>;

// The keys the pages give a meaning to (besides F8).
enum class Shortcut {
  kEnter,     // Enter without modifiers
  kOpenFile,  // Ctrl+O
  kFind,      // Ctrl+F
  kRefresh,   // F5
};

class Window {
 public:
  // What the window hands to the pages: commands and the F8 key.
  struct Handlers {
    std::function<void(int id, int code)> action;
    std::function<void()> nextIssue;  // F8 on the review page
    // Closing was asked for while a job runs. True when the desktop takes
    // it over (it closes the window itself once the job allows); false
    // refuses the close with the wait message.
    std::function<bool()> closeDuringJob;
    // A shortcut key, with the id of the control that has the focus (0 for
    // none). True when the key was used; otherwise it does what it would.
    std::function<bool(Shortcut key, int focusedId)> shortcut;
  };

  Window(bool selfTest, Handlers handlers);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Create is steps 1 to 5 of `start`: scale from the work area (the
  // screen's, unless one is given), fonts, the main window with its title,
  // fixed size and centred position. "cannot initialize window class" or
  // "cannot create desktop window" when the toolkit refuses.
  Status Create(std::optional<WorkArea> area = std::nullopt);
  // Show the window (never in the self-test).
  void Show();
  // Run the message loop until the window is destroyed.
  void Run();
  // Destroy the main window; ends the message loop.
  void Destroy();
  bool exists() const;

  // Unit conversion: v * scale + 0.5, truncated toward zero.
  int sz(double v) const;
  double scale() const { return scale_; }

  // Control creation (grid units). `cls` is "STATIC", "BUTTON", "EDIT" or
  // "LISTBOX"; styles are those of constants.h.
  void control(int id, std::string_view cls, std::string_view text, int x, int y, int w, int h,
               int font, uint32_t style, uint32_t exStyle);
  void label(int id, std::string_view text, int x, int y, int w, int h, int font);
  void bar(int id, std::string_view text, int x, int y, int w, int h, int font);
  void btn(int id, std::string_view text, int x, int y, int w, int h);
  void edit(int id, std::string_view text, int x, int y, int w, bool password);
  void list(int id, int x, int y, int w, int h);
  void clearPage();

  // Texts and lists.
  void set(int id, std::string_view text);
  std::string read(int id) const;
  std::string text(int id) const;  // read, trimmed
  void notify(std::string_view message);
  intptr_t signal(int id, unsigned message, intptr_t w, intptr_t l);
  void add(int id, std::string_view line);
  // splice replaces the `count` lines of a list from position `first` with
  // `lines`, in one step and without notifications; nothing is selected
  // afterwards. Positions beyond the list are clamped to its end.
  void splice(int id, int first, int count, std::span<const std::string_view> lines);
  int index(int id) const;
  void selectAt(int id, int i);
  int count(int id) const;
  void resetList(int id);
  bool has(int id) const;
  // Whether the text, on one line and measured with the control's font, fits
  // inside the control less its frame (true when there is no such control).
  bool fits(int id, std::string_view text) const;

  // Dialogs. popup is true exactly when the answer is Yes.
  bool popup(std::string_view message, uint32_t flags);
  bool ask(std::string_view question);
  void warn(const Status& status);
  void warn(const Error& err);
  std::string pick();

  // Jobs: dropped while one runs; otherwise busy, status text, tab-stop
  // controls disabled, work started on a worker thread. The control
  // `keepEnabled` (a stop button) stays enabled and its commands are still
  // accepted while the job runs.
  void job(std::string_view status, Work work, int keepEnabled = kNoId);
  // The progress of the running job: the worker puts texts, the window
  // shows the latest in the status line on its third application message.
  // Progress never touches busy.
  std::shared_ptr<ProgressSlot> progressHandle() { return progress_; }
  // Ringing it (from any thread) brings the window to the front: how a
  // second start's request reaches the running copy.
  std::shared_ptr<Bell> frontBell() { return front_; }

  // --- For the backends ---
  // Whether a command of this control is accepted now: the page is built
  // and no job runs, or the control is the one the job keeps enabled.
  bool accepts(int id) const;
  // A close was asked for: true when the window is to be destroyed now.
  bool closeRequested();
  // Show the waiting progress text, if any (the third application message).
  void showProgress();
  // A shortcut key arrived: handed to the pages unless a job runs or a page
  // is being built. True when it was used.
  bool onShortcut(Shortcut key);

  // Focus: the control that has it (0 for none), giving it to a control,
  // and the first edit or list of the page in creation order (0 for none).
  int focusedId() const;
  void focus(int id);
  int firstInputId() const;
  // pageBuilt ends a page builder: the page takes commands again, and the
  // focus goes back to the control that had it before the page was cleared
  // when the new page has that id, otherwise to the first edit or list;
  // never to a navigation button.
  void pageBuilt();
  // The queue of the scheduled update check; Put may be called from any
  // thread and rings the window's second application message.
  CompletionQueue& updateQueue() { return *updateQueue_; }
  std::shared_ptr<CompletionQueue> updateQueueHandle() { return updateQueue_; }

  // Page state of the window layer.
  int page = 0;
  bool pageReady = false;
  bool busy() const { return busy_; }
  bool selfTest() const { return selfTest_; }

  // Test seams: a box is answered by boxAnswer (when set) instead of being
  // shown, and pick asks pickAnswer instead of opening the dialog.
  std::function<bool(const std::string& message, uint32_t flags)> boxAnswer;
  std::function<std::string()> pickAnswer;

  // For tests: whether the control of an id is drawn in the highlight
  // colours, and the text of every control of the page, in creation order.
  bool isHighlighted(int id) const;
  std::vector<std::string> texts() const;

  // The backend's own state (its handles, fonts and controls). Its type is
  // complete only inside the backend and its test helpers (window_qt.h,
  // window_win32.h).
  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  bool selfTest_;
  Handlers handlers_;
  double scale_ = 1.0;
  bool busy_ = false;
  int jobKeep_ = kNoId;
  int focusBefore_ = kNoId;  // recorded by clearPage
  std::shared_ptr<ProgressSlot> progress_ = std::make_shared<ProgressSlot>();
  std::shared_ptr<Bell> front_ = std::make_shared<Bell>();
  std::shared_ptr<CompletionQueue> jobQueue_;
  std::shared_ptr<CompletionQueue> updateQueue_;
  std::unique_ptr<Impl> impl_;
};

// The process's tie to the windowing system: the toolkit's application
// object on Qt; nothing on Win32, where every thread may make windows. It is
// made before the first window and dropped after the last.
class Toolkit {
 public:
  virtual ~Toolkit() = default;
};

// PrepareToolkit runs first in the program. The self-test never shows
// anything and so needs no display; a normal run that cannot show a window
// at all stops with the error it returns, written to standard error.
Status PrepareToolkit(bool selfTest);

// OpenToolkit makes the toolkit for this process unless one is there
// already (then it returns null). scratch, when not empty, is a private
// folder the toolkit may keep its own files in; it is removed later.
std::unique_ptr<Toolkit> OpenToolkit(const std::filesystem::path& scratch);

// ShowErrorBox shows a start-up failure: the error icon, the box caption and
// an OK button, with no window to own it.
void ShowErrorBox(std::string_view message);

}  // namespace tolvo::desktop
