#include "terminal/snapshot.h"

#include "base/json.h"

namespace tolvo::terminal {
namespace {

constexpr const char* kUnreadable = "unreadable PCOMM screen snapshot";

Result<ScreenSnapshot> decode(std::string_view text) {
  auto doc = json::Parse(text);
  if (!doc) return Fail(doc.error());
  if (!doc->isObject()) return Fail("snapshot is not a JSON object");
  ScreenSnapshot s;
  for (auto st : {json::Read(*doc, "rows", s.Rows), json::Read(*doc, "cursorRow", s.CursorRow),
                  json::Read(*doc, "cursorCol", s.CursorCol),
                  json::Read(*doc, "inputInhibited", s.InputInhibited),
                  json::Read(*doc, "inhibitReason", s.InhibitReason),
                  json::Read(*doc, "windowBlocked", s.WindowBlocked)}) {
    if (!st) return Fail(st.error());
  }
  return s;
}

}  // namespace

Result<ScreenSnapshot> DecodeSnapshot(std::string_view text) {
  if (text.size() > kSnapshotLimit) return Fail(kUnreadable);
  auto s = decode(text);
  // The message is fixed; the decoder's reason stays attached for whoever looks.
  if (!s) return Fail(Error(kUnreadable, s.error()));
  return s;
}

}  // namespace tolvo::terminal
