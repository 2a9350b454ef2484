#include "mailbox/records.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "base/utf8.h"
#include "xlsx/xml.h"

namespace tolvo::mailbox {

mimePart::~mimePart() {
  // Move every grandchild up into one flat list before it is destroyed, so
  // no destructor call ever recurses more than one level.
  std::vector<mimePart> pending = std::move(Children);
  while (!pending.empty()) {
    mimePart last = std::move(pending.back());
    pending.pop_back();
    for (auto& child : last.Children) pending.push_back(std::move(child));
    last.Children.clear();
  }
}

namespace {

using xlsx::XmlAttrs;
using xlsx::XmlName;

// An element's attribute by local name, the first one written; nullopt when
// absent.
std::optional<std::string_view> attr(const XmlAttrs& atts, std::string_view local) {
  for (int i = 0; i < atts.size(); ++i) {
    if (atts.name(i).local == local) return atts.value(i);
  }
  return std::nullopt;
}

// Numeric attributes: an empty text is zero, white space around the digits
// is tolerated, anything else that is not a decimal integer (white space
// alone included) fails.
bool parseSize(std::string_view text, int64_t& out) {
  if (text.empty()) {
    out = 0;
    return true;
  }
  return ParseInt64(TrimSpace(text), out);
}

// The decoder follows one path from the document element ("Body",
// "GetMsgResponse", "m") and hands every element found at its end to the
// record handlers. Matching keeps one number per open element, so deep
// documents cost nothing extra. The document goes through the program's one
// strict XML layer: no declared entity ever expands, and anything after the
// envelope but blank text and comments fails the decode.
class Decoder final : public xlsx::XmlSink {
 public:
  explicit Decoder(std::vector<std::string_view> path) : path_(std::move(path)) {}

  // Called for the start of an element at the path's end and for every
  // element inside it; `depth` counts from the target (the target is 0).
  std::function<bool(std::string_view local, const XmlAttrs& atts, int depth)> onStart;
  std::function<void(int depth)> onEnd;
  std::function<void(std::string_view text, int depth)> onText;
  // Called when the document is read again from its start: the handlers'
  // results so far must be dropped.
  std::function<void()> onRestart;

  // Names are matched by local name only, so namespaces are not resolved:
  // prefixes and namespace declarations mean nothing to these records.
  bool Run(std::string_view xml) {
    return xlsx::streamXML(xml, *this, xlsx::XmlShape::kDocument, false).end == xlsx::XmlEnd::kDone;
  }

  bool startElement(const XmlName& name, const XmlAttrs& atts) override {
    int level = static_cast<int>(matched_.size());  // 0 for the document element
    int parent = level == 0 ? -1 : matched_.back();
    int m = -1;
    const int want = static_cast<int>(path_.size());
    if (level == 0) {
      m = 0;
    } else if (parent >= want) {
      m = parent + 1;  // inside a target
    } else if (parent == level - 1 && name.local == path_[parent]) {
      m = parent + 1;
    }
    matched_.push_back(m);
    return !(m >= want && onStart && !onStart(name.local, atts, m - want));
  }

  bool endElement() override {
    int m = matched_.back();
    matched_.pop_back();
    const int want = static_cast<int>(path_.size());
    if (m >= want && onEnd) onEnd(m - want);
    return true;
  }

  void restart() override {
    matched_.clear();
    if (onRestart) onRestart();
  }

  bool text(std::string_view data) override {
    if (matched_.empty()) return true;
    int m = matched_.back();
    const int want = static_cast<int>(path_.size());
    if (m >= want && onText) onText(data, m - want);
    return true;
  }

 private:
  std::vector<std::string_view> path_;
  std::vector<int> matched_;
};

}  // namespace

Result<std::string> decodeAuthToken(std::string_view xml) {
  std::string token;
  Decoder d({"Body", "AuthResponse", "authToken"});
  d.onStart = [&](std::string_view, const XmlAttrs&, int depth) {
    if (depth == 0) token.clear();  // a later element replaces an earlier one
    return true;
  };
  d.onText = [&](std::string_view text, int depth) {
    if (depth == 0) token += text;
  };
  d.onRestart = [&] { token.clear(); };
  if (!d.Run(xml)) return Fail("malformed authentication response");
  return token;
}

Result<std::vector<searchMessage>> decodeSearch(std::string_view xml) {
  std::vector<searchMessage> out;
  Decoder d({"Body", "SearchResponse", "m"});
  d.onStart = [&](std::string_view, const XmlAttrs& atts, int depth) {
    if (depth == 0) {
      searchMessage m;
      if (auto id = attr(atts, "id")) m.ID = *id;
      out.push_back(std::move(m));
    }
    return true;
  };
  d.onRestart = [&] { out.clear(); };
  if (!d.Run(xml)) return Fail("malformed search response");
  return out;
}

Result<message> decodeMessage(std::string_view xml) {
  message msg;
  // The open "mp" elements, outermost first, with the depth of each; a part
  // is a child only of the part one level up.
  std::vector<std::pair<mimePart*, int>> open;
  bool inSubject = false;
  Decoder d({"Body", "GetMsgResponse", "m"});
  d.onStart = [&](std::string_view local, const XmlAttrs& atts, int depth) {
    if (depth == 0) {
      if (auto v = attr(atts, "id")) msg.ID = *v;
      if (auto v = attr(atts, "d")) msg.Date = *v;
      return true;
    }
    if (depth == 1 && local == "su") {
      msg.Subject.clear();
      inSubject = true;
      return true;
    }
    if (depth == 1 && local == "e") {
      addressEntry e;
      if (auto v = attr(atts, "a")) e.Address = *v;
      if (auto v = attr(atts, "t")) e.Type = *v;
      msg.From.push_back(std::move(e));
      return true;
    }
    if (local != "mp") return true;
    std::vector<mimePart>* into = nullptr;
    if (depth == 1) {
      into = &msg.Parts;
    } else if (!open.empty() && open.back().second == depth - 1) {
      into = &open.back().first->Children;
    } else {
      return true;
    }
    mimePart part;
    if (auto v = attr(atts, "part")) part.Part = *v;
    if (auto v = attr(atts, "ct")) part.ContentType = *v;
    if (auto v = attr(atts, "filename")) part.Filename = *v;
    if (auto v = attr(atts, "s")) {
      if (!parseSize(*v, part.Size)) return false;
    }
    into->push_back(std::move(part));
    open.emplace_back(&into->back(), depth);
    return true;
  };
  d.onEnd = [&](int depth) {
    if (!open.empty() && open.back().second == depth) open.pop_back();
    if (depth == 1) inSubject = false;
  };
  d.onText = [&](std::string_view text, int depth) {
    if (inSubject && depth == 1) msg.Subject += text;
  };
  d.onRestart = [&] {
    msg = message{};
    open.clear();
    inSubject = false;
  };
  if (!d.Run(xml)) return Fail("malformed message response");
  return msg;
}

}  // namespace tolvo::mailbox
