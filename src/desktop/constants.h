// The numbers the pages and the window layer share: control styles, message
// box flags, notification codes and the requests `signal` understands.
//
// The names are the window layer's own, so a backend needs no other
// toolkit's vocabulary to read them. Their values are those of the Windows
// build, which lets the Win32 backend hand them to the system unchanged (it
// checks that they match); every other backend only tests the flags.
#pragma once

#include <cstdint>

#include "desktop/control_ids.h"

namespace tolvo::desktop {

// Control styles.
inline constexpr uint32_t kStyleTabStop = 0x00010000;  // reached with Tab; disabled during a job
inline constexpr uint32_t kStyleHorizontalScroll = 0x00100000;
inline constexpr uint32_t kStyleVerticalScroll = 0x00200000;
inline constexpr uint32_t kStyleNoPrefix = 0x0080;  // "&" is shown, never an accelerator
inline constexpr uint32_t kStyleCentreVertically = 0x0200;
inline constexpr uint32_t kStyleMultiline = 0x0004;
inline constexpr uint32_t kStylePassword = 0x0020;
inline constexpr uint32_t kStyleAutoVerticalScroll = 0x0040;
inline constexpr uint32_t kStyleAutoHorizontalScroll = 0x0080;
inline constexpr uint32_t kStyleReadOnly = 0x0800;
inline constexpr uint32_t kStyleListNotify =
    0x0001;  // the list reports selection and double clicks
inline constexpr uint32_t kExStyleSunkenEdge = 0x0200;

// Message box flags.
inline constexpr uint32_t kBoxYesNo = 0x04;
inline constexpr uint32_t kBoxIconMask = 0xF0;
inline constexpr uint32_t kBoxError = 0x10;
inline constexpr uint32_t kBoxQuestion = 0x20;
inline constexpr uint32_t kBoxWarning = 0x30;
inline constexpr uint32_t kBoxInformation = 0x40;
inline constexpr uint32_t kBoxDefaultNo = 0x100;
inline constexpr uint32_t kQuestionFlags = kBoxYesNo | kBoxQuestion | kBoxDefaultNo;  // 0x124

// Notification codes handed to the command table.
inline constexpr int kClicked = 0;
inline constexpr int kSelectionChanged = 1;
inline constexpr int kDoubleClicked = 2;
inline constexpr int kTextChanged = 0x0300;

// Requests understood by `signal`.
inline constexpr unsigned kLimitText = 0x00C5;
inline constexpr unsigned kListAdd = 0x0180;
inline constexpr unsigned kListReset = 0x0184;
inline constexpr unsigned kListSelect = 0x0186;
inline constexpr unsigned kListSelected = 0x0188;
inline constexpr unsigned kListCount = 0x018B;
inline constexpr unsigned kListExtent = 0x0194;

// The application messages posted to the main window.
inline constexpr int kJobMessage = 0x8001;       // a completion waits in jobQueue
inline constexpr int kUpdateMessage = 0x8002;    // a completion waits in updateQueue
inline constexpr int kProgressMessage = 0x8003;  // a progress text waits in the job's slot
inline constexpr int kFrontMessage = 0x8004;     // come to the front (a second start asked)

// The layout grid every page is drawn on.
inline constexpr int kGridWidth = 1152;
inline constexpr int kGridHeight = 724;

inline constexpr const char* kWindowClass = "TolvoDesktopReview5";
inline constexpr const char* kWindowTitle = "Tolvo v5   \u2022   Reading review   |   Simulation";
inline constexpr const char* kBoxCaption = "Tolvo v5   |   Simulation";
inline constexpr const char* kWaitMessage = "Wait for the active operation to finish.";

}  // namespace tolvo::desktop
