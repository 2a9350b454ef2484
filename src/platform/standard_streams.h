// Standard output and error: program text (UTF-8) out to a file, a pipe or a
// console.
#pragma once

#include <string_view>

#include "base/result.h"

namespace tolvo::platform {

// UseBinaryStandardStreams makes std::cout and std::cerr (and C's stdout and
// stderr) write the program's UTF-8 text as it is. Documents printed by the
// support tool end lines with a line feed alone on every system; Windows' C
// runtime would otherwise write each one as a carriage return and a line
// feed. On Windows a stream that is a console gets the text as UTF-16
// (WriteConsoleW), since a console shows bytes in its own code page; a
// redirected stream gets the UTF-8 bytes. A failed write sets the stream's
// badbit, so callers can tell their output was lost.
void UseBinaryStandardStreams();

enum class StandardStream { Output, Error };

// WriteIfConsole writes the text to the stream when the stream is a console
// (Windows: as UTF-16 with WriteConsoleW) and answers true; it answers false,
// writing nothing, when the stream is a file or a pipe (always on POSIX), so
// the caller writes the bytes its own way.
Result<bool> WriteIfConsole(StandardStream stream, std::string_view text);

// WriteStandardError writes the text to standard error in the same way,
// unbuffered; for the one line a program prints before it ends.
Status WriteStandardError(std::string_view text);

}  // namespace tolvo::platform
