// The numbers the pages and the window layer share: control styles, message
// box flags, notification codes and list messages. They keep the values of
// the Windows build, so both window backends read the same page code.
#pragma once

#include <cstdint>

namespace tolvo::desktop {

// Control styles.
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t SS_NOPREFIX = 0x0080;
inline constexpr uint32_t SS_CENTERIMAGE = 0x0200;
inline constexpr uint32_t ES_MULTILINE = 0x0004;
inline constexpr uint32_t ES_PASSWORD = 0x0020;
inline constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t ES_READONLY = 0x0800;
inline constexpr uint32_t LBS_NOTIFY = 0x0001;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x0200;

// Message box flags.
inline constexpr uint32_t MB_YESNO = 0x04;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t kQuestionFlags = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;  // 0x124

// Notification codes handed to the command table.
inline constexpr int BN_CLICKED = 0;
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;
inline constexpr int EN_CHANGE = 0x0300;

// Messages understood by `signal`.
inline constexpr unsigned EM_LIMITTEXT = 0x00C5;
inline constexpr unsigned LB_ADDSTRING = 0x0180;
inline constexpr unsigned LB_RESETCONTENT = 0x0184;
inline constexpr unsigned LB_SETCURSEL = 0x0186;
inline constexpr unsigned LB_GETCURSEL = 0x0188;
inline constexpr unsigned LB_GETCOUNT = 0x018B;
inline constexpr unsigned LB_SETHORIZONTALEXTENT = 0x0194;

// The two application messages posted to the main window.
inline constexpr int kJobMessage = 0x8001;     // a completion waits in jobQueue
inline constexpr int kUpdateMessage = 0x8002;  // a completion waits in updateQueue

// The layout grid every page is drawn on.
inline constexpr int kGridWidth = 1152;
inline constexpr int kGridHeight = 724;

// Id of the status line at the foot of pages 1 to 5.
inline constexpr int kStatusLine = 99;

inline constexpr const char* kWindowClass = "TolvoDesktopReview5";
inline constexpr const char* kWindowTitle = "Tolvo v5   \u2022   Reading review   |   Simulation";
inline constexpr const char* kBoxCaption = "Tolvo v5   |   Simulation";
inline constexpr const char* kWaitMessage = "Wait for the active operation to finish.";

}  // namespace tolvo::desktop
