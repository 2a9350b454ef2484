// The fixed PowerShell text that reads a PCOMM session's screen, and the
// arguments it is run with.
//
// The file format: docs/formats.md, "Screen capture contract".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvo::terminal {

// CaptureScript attaches to the session named by TOLVO_PCOMM_SESSION through
// the automation objects, only reads, and prints one compact JSON line (rows,
// cursorRow, cursorCol, inputInhibited, inhibitReason, windowBlocked). Exit 6:
// geometry outside 24-64 rows or 40-256 columns; any other non-zero code: the
// session could not be reached.
//
// The text is one line with no double quote, so it survives being one
// argument on a Windows command line without any escaping.
std::string_view CaptureScript();

// "-NoProfile", "-NonInteractive", "-Command" and the script as one argument.
std::vector<std::string> CaptureArguments();

}  // namespace tolvo::terminal
