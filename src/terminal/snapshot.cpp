#include "terminal/snapshot.h"

#include "base/json.h"
#include "base/utf8.h"

namespace tolvo::terminal {
namespace {

constexpr const char* kUnreadable = "unreadable PCOMM screen snapshot";

// Windows PowerShell writes to a pipe in the console's code page, so a screen
// with letters outside ASCII arrives as bytes that are not UTF-8. Like any
// JSON decoder that tolerates them, each such byte is read as U+FFFD: inside
// a text it is a replacement character, outside one it is still invalid JSON.
std::string replaceInvalidUTF8(std::string_view text) {
  if (ValidUTF8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t pos = 0; pos < text.size();) {
    Rune r = DecodeRune(text, pos);
    if (r.value == kRuneError && r.size == 1) {
      AppendUTF8(out, kRuneError);
    } else {
      out.append(text.substr(pos, r.size));
    }
    pos += r.size;
  }
  return out;
}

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
  auto s = decode(replaceInvalidUTF8(text));
  // The message is fixed; the decoder's reason stays attached for whoever looks.
  if (!s) return Fail(Error(kUnreadable, s.error()));
  return s;
}

}  // namespace tolvo::terminal
