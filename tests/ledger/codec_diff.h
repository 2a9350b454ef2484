// Old against new: runs the record codecs as they were (legacy_codec.h) and
// the table-driven ones over the same document text and says where they
// disagree. Shared by the differential test and the fuzz target.
#pragma once

#include <string>
#include <string_view>

namespace tolvo::ledger::testing {

// CompareCodecs reads the text as a state, a receipt store, a preview and a
// preview row list with both decoders, and, for every record both accept,
// writes it with both canonical encoders and both fast writers (with and
// without their caches). It returns an empty text when acceptance, error
// messages, records and bytes all agree, else what differed.
std::string CompareCodecs(std::string_view text);

}  // namespace tolvo::ledger::testing
