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

double ScaleFor(const WorkArea& area) {
  double width = area.right - area.left;
  double height = area.bottom - area.top;
  double s = std::min({1.25, (width - 30) / kGridWidth, (height - 65) / kGridHeight});
  return std::max(s, 0.55);
}

int Window::sz(double v) const { return static_cast<int>(v * scale_ + 0.5); }

void Window::label(int id, std::string_view text, int x, int y, int w, int h, int font) {
  control(id, "STATIC", text, x, y, w, h, font, SS_NOPREFIX, 0);
}

void Window::btn(int id, std::string_view text, int x, int y, int w, int h) {
  control(id, "BUTTON", text, x, y, w, h, 1, WS_TABSTOP, 0);
}

void Window::edit(int id, std::string_view text, int x, int y, int w, bool password) {
  control(id, "EDIT", text, x, y, w, 30, 0,
          WS_TABSTOP | ES_AUTOHSCROLL | (password ? ES_PASSWORD : 0), WS_EX_CLIENTEDGE);
  signal(id, EM_LIMITTEXT, kEditLimit, 0);
}

void Window::list(int id, int x, int y, int w, int h) {
  control(id, "LISTBOX", "", x, y, w, h, 4, WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY,
          WS_EX_CLIENTEDGE);
  signal(id, LB_SETHORIZONTALEXTENT, sz(1800), 0);
}

std::string Window::text(int id) const { return std::string(TrimSpace(read(id))); }

void Window::notify(std::string_view message) { set(kStatusLine, message); }

void Window::selectAt(int id, int i) { signal(id, LB_SETCURSEL, i, 0); }

void Window::resetList(int id) { signal(id, LB_RESETCONTENT, 0, 0); }

bool Window::ask(std::string_view question) { return popup(question, kQuestionFlags); }

void Window::warn(const Status& status) {
  if (!status) warn(status.error());
}

void Window::warn(const Error& err) {
  notify("Action stopped. " + err.message());
  popup(err.message(), MB_ICONWARNING);
}

}  // namespace tolvo::desktop
