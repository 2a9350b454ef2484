#include "terminal/capture_script.h"

namespace tolvo::terminal {
namespace {

// Adjacent literals, about one statement each, make up a single line. Every
// step only reads from the session. The C#
// declaration gets its double quotes from [char]34 so that the script itself
// contains none.
constexpr std::string_view kScript =
    // Any failure not caught below ends the script with a code other than 6.
    "$ErrorActionPreference='Stop';"
    "$q=[char]34;"
    "Add-Type -TypeDefinition ('using System;using System.Runtime.InteropServices;"
    "public static class TolvoPcommWin{"
    "[DllImport('+$q+'user32.dll'+$q+')]public static extern bool IsWindowEnabled(IntPtr hWnd);"
    "[DllImport('+$q+'user32.dll'+$q+')]public static extern IntPtr GetLastActivePopup(IntPtr "
    "hWnd);"
    "}');"
    "$session=$env:TOLVO_PCOMM_SESSION;"
    "$ps=New-Object -ComObject 'PCOMM.autECLPS';"
    "$ps.SetConnectionByName($session);"
    "$numRows=[int]$ps.NumRows;"
    "$numCols=[int]$ps.NumCols;"
    "if($numRows -lt 24 -or $numRows -gt 64 -or $numCols -lt 40 -or $numCols -gt 256){exit 6};"
    "$rows=New-Object System.Collections.Generic.List[string];"
    "for($r=1;$r -le $numRows;$r++){$rows.Add([string]$ps.GetTextRect($r,1,$r,$numCols))};"
    // Fail closed: an input state that cannot be read counts as inhibited.
    "$inhibited=$false;"
    "$code=0;"
    "try{"
    "$oia=New-Object -ComObject 'PCOMM.autECLOIA';"
    "$oia.SetConnectionByName($session);"
    "$code=[int]$oia.InputInhibited;"
    "if($code -ne 0){$inhibited=$true}"
    "}catch{$inhibited=$true;$code=-1};"
    // Fail closed: a window that cannot be inspected counts as blocked.
    "$blocked=$false;"
    "try{"
    "$wm=New-Object -ComObject 'PCOMM.autECLWinMetrics';"
    "$wm.SetConnectionByName($session);"
    "$hwnd=[IntPtr][int64]$wm.WindowHandle;"
    "if($hwnd -eq [IntPtr]::Zero){$blocked=$true}else{"
    "if(-not [TolvoPcommWin]::IsWindowEnabled($hwnd)){$blocked=$true};"
    "$popup=[TolvoPcommWin]::GetLastActivePopup($hwnd);"
    "if($popup -ne [IntPtr]::Zero -and $popup -ne $hwnd){$blocked=$true}"
    "}"
    "}catch{$blocked=$true};"
    "$cursorRow=[int]$ps.CursorPosRow;"
    "$cursorCol=[int]$ps.CursorPosCol;"
    "$snapshot=[ordered]@{rows=[string[]]$rows.ToArray();cursorRow=$cursorRow;cursorCol=$cursorCol;"
    "inputInhibited=$inhibited;inhibitReason=$code;windowBlocked=$blocked};"
    "[Console]::Out.WriteLine((ConvertTo-Json -InputObject $snapshot -Compress -Depth 3));"
    "exit 0";

}  // namespace

std::string_view CaptureScript() { return kScript; }

std::vector<std::string> CaptureArguments() {
  return {"-NoProfile", "-NonInteractive", "-Command", std::string(kScript)};
}

}  // namespace tolvo::terminal
