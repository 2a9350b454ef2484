// The sample bytes, defined in the source that generate_samples writes.
#pragma once

#include "samples/samples.h"

namespace tolvo::samples {

extern const Sample kEmbedded[kSampleCount];

}  // namespace tolvo::samples
