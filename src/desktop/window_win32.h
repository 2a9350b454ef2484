// What only the Win32 backend of the window layer has: the handles behind
// the window and the control ids, for tests that drive the real window with
// window messages. The handle types are declared as <windows.h> declares
// them, so this header needs no Windows header of its own.
#pragma once

#include "desktop/window.h"

struct HWND__;
struct HFONT__;
struct HBRUSH__;

namespace tolvo::desktop {

// The main window, or null when there is none.
HWND__* MainWindow(const Window& w);
// The control of an id, or null.
HWND__* ControlWindow(const Window& w, int id);
// The fonts (index 0 to 5) and the two brushes (highlight or normal).
HFONT__* FontHandle(const Window& w, int index);
HBRUSH__* BrushHandle(const Window& w, bool highlight);

}  // namespace tolvo::desktop
