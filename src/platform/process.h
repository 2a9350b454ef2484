// Process launching: a child run to completion with its standard output
// captured, or a detached start that outlives the caller.
//
// Arguments are handed to the executable as a list and never pass through a
// shell, so no argument can change what runs. The executable is the path as
// given; no search path is consulted.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace tolvo::platform {

// What the captured output keeps by default: far more than any line a child
// of ours prints, far less than a flooding child could produce.
inline constexpr size_t kDefaultOutputLimit = 1 << 20;

struct ProcessSpec {
  // The executable, started directly.
  std::string Path;
  // The arguments after the program name, each reaching the child as one
  // argument exactly as written.
  std::vector<std::string> Args;
  // Variables set in the child on top of this process's environment; each one
  // replaces an inherited variable of the same name.
  std::vector<std::pair<std::string, std::string>> Env;
  // Start without a visible window where the platform has console windows.
  bool HideWindow = false;
  // At most this many bytes of standard output are kept; the rest is read and
  // dropped so the child never stalls on a full pipe.
  size_t OutputLimit = kDefaultOutputLimit;
};

struct ProcessResult {
  // The exit code, or -1 when the child was ended by a signal.
  int ExitCode = -1;
  // The signal that ended the child, 0 when it exited.
  int TermSignal = 0;
  // Standard output, cut at OutputLimit bytes.
  std::string Output;
  // More output was written than OutputLimit allowed.
  bool OutputTruncated = false;
};

// RunProcess starts the child with standard input and standard error on the
// null device and standard output captured, and waits until it exits or the
// context is done. The child and every process it starts form one group that
// lives no longer than the call: when the context is done the whole group is
// killed and the context's error is returned (wrapped, so Is(err,
// kDeadlineExceeded) and Is(err, kCanceled) still answer); when the child
// exits, whatever it left running is killed too. A context that is already
// done starts nothing. An executable that does not exist gives an error that
// IsNotExist recognises.
Result<ProcessResult> RunProcess(const Context& ctx, const ProcessSpec& proc);

// StartDetached starts the child on its own, not waited for and not tied to
// this process's lifetime, session or open files: standard streams on the null
// device, no other descriptor inherited. It returns once the executable has
// been started, or the reason it could not be. OutputLimit is not used.
Status StartDetached(const ProcessSpec& proc);

}  // namespace tolvo::platform
