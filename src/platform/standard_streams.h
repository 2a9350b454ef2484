// Standard output and error as byte streams.
#pragma once

namespace tolvo::platform {

// UseBinaryStandardStreams makes standard output and standard error write
// bytes as they are. Documents printed by the support tool end lines with a
// line feed alone on every system; Windows' C runtime would otherwise write
// each one as a carriage return and a line feed.
void UseBinaryStandardStreams();

}  // namespace tolvo::platform
