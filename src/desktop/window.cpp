// The parts of the window layer that are the same on every backend: the
// scale, the derived controls, and how texts, questions and warnings are
// built from the backend's primitives.
#include "desktop/window.h"

#include <algorithm>

#include "base/utf8.h"
#include "desktop/constants.h"

namespace tolvo::desktop {

namespace {
constexpr int kEditLimit = 1024;
}  // namespace

// The tighter dimension decides. A 1366 x 728 area gives 1336 / 1152 = 1.16 and 663 / 724 = 0.92,
// so the scale is about 0.92. Below the 0.55 floor the window may no longer fit the area.
double ScaleFor(const WorkArea& area) {
  double width = area.right - area.left;
  double height = area.bottom - area.top;
  double s = std::min({1.25, (width - 30) / kGridWidth, (height - 65) / kGridHeight});
  return std::max(s, 0.55);
}

// Rounds non-negative values to the nearest pixel: 30 at scale 1.25 is 37.5 and becomes 38.
int Window::sz(double v) const { return static_cast<int>(v * scale_ + 0.5); }

void Window::label(int id, std::string_view text, int x, int y, int w, int h, int font) {
  control(id, "STATIC", text, x, y, w, h, font, kStyleNoPrefix, 0);
}

void Window::btn(int id, std::string_view text, int x, int y, int w, int h) {
  control(id, "BUTTON", text, x, y, w, h, 1, kStyleTabStop, 0);
}

void Window::edit(int id, std::string_view text, int x, int y, int w, bool password) {
  control(id, "EDIT", text, x, y, w, 30, 0,
          kStyleTabStop | kStyleAutoHorizontalScroll | (password ? kStylePassword : 0),
          kExStyleSunkenEdge);
  signal(id, kLimitText, kEditLimit, 0);
}

void Window::list(int id, int x, int y, int w, int h) {
  control(id, "LISTBOX", "", x, y, w, h, 4,
          kStyleTabStop | kStyleVerticalScroll | kStyleHorizontalScroll | kStyleListNotify,
          kExStyleSunkenEdge);
  // The extent is converted from grid units here: 1800 at scale 1.25 becomes 2250 pixels.
  signal(id, kListExtent, sz(1800), 0);
}

std::string Window::text(int id) const { return std::string(TrimSpace(read(id))); }

void Window::notify(std::string_view message) { set(kStatusLine, message); }

void Window::selectAt(int id, int i) { signal(id, kListSelect, i, 0); }

void Window::resetList(int id) { signal(id, kListReset, 0, 0); }

// The kNoId test matters when a job keeps nothing enabled: jobKeep_ then equals kNoId, and a
// control without an id would otherwise match it.
bool Window::accepts(int id) const {
  return pageReady && (!busy_ || (jobKeep_ != kNoId && id == jobKeep_));
}

// During a job the answer is false even when the handler takes the close over, since the desktop
// then destroys the window itself later.
bool Window::closeRequested() {
  if (!busy_) return true;
  if (!handlers_.closeDuringJob || !handlers_.closeDuringJob()) notify(kWaitMessage);
  return false;
}

void Window::showProgress() {
  std::optional<std::string> text = progress_->TryTake();
  // A job that has ended has said its last word; late progress is dropped.
  if (text && busy_) notify(*text);
}

bool Window::onShortcut(Shortcut key) {
  if (busy_ || !pageReady || !handlers_.shortcut) return false;
  return handlers_.shortcut(key, focusedId());
}

void Window::pageBuilt() {
  pageReady = true;
  // After a click on a navigation button the new page usually has that button too, so has() alone
  // would leave the focus there. The range test relies on the navigation ids lying between
  // kNavWorkbooks and kNavLedger.
  const bool navigation = (focusBefore_ >= kNavWorkbooks && focusBefore_ <= kNavLedger) ||
                          focusBefore_ == kBackToReview;
  int target =
      focusBefore_ != kNoId && !navigation && has(focusBefore_) ? focusBefore_ : firstInputId();
  if (target != kNoId) focus(target);
}

bool Window::ask(std::string_view question) { return popup(question, kQuestionFlags); }

// A successful status shows nothing, so callers can pass a result without testing it first.
void Window::warn(const Status& status) {
  if (!status) warn(status.error());
}

// The status line is set before the box opens and keeps the message after it is dismissed; the
// box's answer is ignored.
void Window::warn(const Error& err) {
  notify("Action stopped. " + err.message());
  popup(err.message(), kBoxWarning);
}

}  // namespace tolvo::desktop
