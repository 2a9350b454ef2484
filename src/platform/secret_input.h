// Reading a secret (a password) typed by a person, and keeping a process
// alive when a network peer hangs up.
#pragma once

#include <string>

#include "base/result.h"

namespace tolvo::platform {

// ReadSecretLine reads one line from standard input: without echo when it
// is a terminal, as it is otherwise (a pipe). The line ending (LF or CR LF)
// is removed and nothing else: spaces belong to the secret. End of input
// before any character: "no password on standard input".
Result<std::string> ReadSecretLine();

// IgnoreBrokenPipe stops a write to a connection the peer has closed from
// ending the process (POSIX raises SIGPIPE); the write fails instead.
// Programs that use the network call it once at start-up.
void IgnoreBrokenPipe();

}  // namespace tolvo::platform
