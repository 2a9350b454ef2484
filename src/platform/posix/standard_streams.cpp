#include "platform/standard_streams.h"

namespace tolvo::platform {

// POSIX streams have no text mode: nothing to change.
void UseBinaryStandardStreams() {}

}  // namespace tolvo::platform
