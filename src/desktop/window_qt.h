// What only the Qt backend of the window layer has: the widgets behind the
// control ids, for tests that drive and render the real window, and the
// application identity the toolkit is given before its application object.
#pragma once

#include <vector>

#include "desktop/window.h"

class QFont;
class QWidget;

namespace tolvo::desktop {

// SetApplicationIdentity names the program for the toolkit before its
// application object is made: the X11 window class is "TolvoDesktopReview5".
void SetApplicationIdentity();

// The main window, or null when there is none.
QWidget* MainWidget(const Window& w);
// The control of an id, or null.
QWidget* Widget(const Window& w, int id);
// Every control of the page, in creation order.
const std::vector<QWidget*>& Created(const Window& w);
// The fonts in use (index 0 to 5).
const QFont& Font(const Window& w, int index);

}  // namespace tolvo::desktop
