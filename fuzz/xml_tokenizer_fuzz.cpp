// libFuzzer target: the fast XML tokenizer against expat, its authority. For
// both shapes and both namespace modes:
// - when the fast path reads the input, expat reads it with the same event
//   stream (text coalesced between element events);
// - when expat refuses the input, the fast path gives up;
// - when a sink stops the fast path, expat stops at the same event;
// - streamXML, fast path and restart included, ends exactly as expat alone,
//   with the same events.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "tests/xlsx/xml_event_log.h"
#include "xlsx/fast_xml.h"
#include "xlsx/xml.h"

namespace {

using tolvo::xlsx::FastEnd;
using tolvo::xlsx::XmlEnd;
using tolvo::xlsx::XmlShape;
using Log = tolvo::xlsx::testing::XmlEventLog;

void check(std::string_view in, XmlShape shape, bool namespaces, int stopAfter) {
  Log fast(stopAfter);
  FastEnd f = tolvo::xlsx::fastStreamXML(in, fast, shape, namespaces);
  Log authority(stopAfter);
  tolvo::xlsx::XmlOutcome e = tolvo::xlsx::streamXMLWithExpat(in, authority, shape, namespaces);

  if (f == FastEnd::kDone) {
    FUZZ_REQUIRE(e.end == XmlEnd::kDone);
    FUZZ_REQUIRE(fast.events() == authority.events());
  }
  if (f == FastEnd::kStopped) {
    FUZZ_REQUIRE(e.end == XmlEnd::kStopped);
    FUZZ_REQUIRE(fast.events() == authority.events());
  }
  if (e.end == XmlEnd::kFailed || e.end == XmlEnd::kTrailing || e.end == XmlEnd::kNoElement) {
    FUZZ_REQUIRE(f == FastEnd::kGaveUp || f == FastEnd::kGaveUpAfterEvents);
  }
  if (f == FastEnd::kGaveUp) FUZZ_REQUIRE(fast.events().empty());

  // The layer as every reader sees it.
  Log both(stopAfter);
  tolvo::xlsx::XmlOutcome b = tolvo::xlsx::streamXML(in, both, shape, namespaces);
  FUZZ_REQUIRE(b.end == e.end);
  FUZZ_REQUIRE(b.cause == e.cause);
  FUZZ_REQUIRE(both.events() == authority.events());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (XmlShape shape : {XmlShape::kDocument, XmlShape::kStream}) {
    for (bool namespaces : {false, true}) {
      check(in, shape, namespaces, 0);
      // A sink that stops partway, at an element event the size picks.
      check(in, shape, namespaces, static_cast<int>(size % 7) + 1);
    }
  }
  return 0;
}
