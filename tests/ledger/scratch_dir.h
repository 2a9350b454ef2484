// The shared test helpers live in tests/testing; this keeps the short name.
#pragma once

#include "testing/scratch_dir.h"
