/*
 * Reads a PCOMM screen through a child PowerShell and has it classified. ObserveScreen reduces the
 * session text to one letter, walks the candidate executables in order, and passes the output of
 * the first one that exits with 0 through DecodeSnapshot to ClassifyScreen. A failed launch or an
 * ordinary nonzero exit moves on to the next candidate, while a geometry or decoding failure ends
 * the check.
 */
#include "terminal/observe.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/utf8.h"
#include "platform/process.h"
#include "platform/text_path.h"
#include "terminal/capture_script.h"
#include "terminal/classify.h"
#include "terminal/snapshot.h"

namespace tolvo::terminal {
namespace {

constexpr int kExitGeometry = 6;

ScreenCheck captureFailed(std::string message) {
  return ScreenCheck{Observation{}, Fail(std::move(message))};
}

}  // namespace

Result<std::string> SessionLetter(std::string_view session) {
  std::string letter = ToUpperASCII(TrimSpace(session));
  // Upper case as Unicode defines it: outside ASCII only the dotless i and the
  // long s become letters from A to Z.
  if (letter == "\xC4\xB1") letter = "I";  // U+0131
  if (letter == "\xC5\xBF") letter = "S";  // U+017F
  // The size counts bytes, so " a " has become "A" and passes, while "AB", an empty text or a
  // remaining multi-byte letter fails.
  if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z') {
    return Fail("use a single PCOMM session letter");
  }
  return letter;
}

std::vector<std::string> PowerShellCandidates(std::string_view systemRoot) {
  // Joining onto an empty root would give paths relative to the current directory.
  if (systemRoot.empty()) return {};
  std::vector<std::string> out;
  for (const char* dir : {"SysWOW64", "System32"}) {
    std::filesystem::path p = platform::PathFromUTF8(systemRoot);
    p /= dir;
    p /= "WindowsPowerShell";
    p /= "v1.0";
    p /= "powershell.exe";
    out.push_back(platform::PathToUTF8(p));
  }
  return out;
}

ScreenCheck ObserveScreen(const Context& ctx, std::string_view session, std::string_view lane,
                          std::chrono::milliseconds attemptTimeout) {
  auto letter = SessionLetter(session);
  if (!letter) return ScreenCheck{Observation{}, Fail(letter.error())};

  std::string root = platform::EnvironmentVariable("SystemRoot").value_or("");
  for (const std::string& exe : PowerShellCandidates(root)) {
    std::error_code ec;
    // With an error_code a failed lookup yields false instead of throwing, and the candidate is
    // skipped.
    if (!std::filesystem::exists(platform::PathFromUTF8(exe), ec)) continue;

    platform::ProcessSpec proc;
    proc.Path = exe;
    proc.Args = CaptureArguments();
    // The letter travels in the environment, so the arguments are the same for every session.
    proc.Env = {{"TOLVO_PCOMM_SESSION", *letter}};
    proc.HideWindow = true;
    proc.OutputLimit = kSnapshotLimit;
    // Start, deadline and other failures alike leave the next executable to try.
    auto run = platform::RunProcess(ctx.WithTimeout(attemptTimeout), proc);
    if (!run) continue;
    // Tested before the general nonzero check, which would replace this message with the generic
    // one at the end.
    if (run->ExitCode == kExitGeometry) return captureFailed("unsupported PCOMM screen geometry");
    if (run->ExitCode != 0) continue;

    // Output cut at kSnapshotLimit (1 << 20, or 1,048,576 bytes) is refused without decoding,
    // under the same text DecodeSnapshot uses.
    auto snap = run->OutputTruncated
                    ? Result<ScreenSnapshot>(Fail("unreadable PCOMM screen snapshot"))
                    : DecodeSnapshot(run->Output);
    if (!snap) return ScreenCheck{Observation{}, Fail(snap.error())};
    return ClassifyScreen(snap->Rows, snap->InputInhibited, snap->InhibitReason,
                          snap->WindowBlocked, lane);
  }
  return captureFailed(
      "cannot read PCOMM. Check that the session is open, signed in and available to HACL "
      "automation");
}

}  // namespace tolvo::terminal
