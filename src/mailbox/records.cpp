#include "mailbox/records.h"

#include <expat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "base/utf8.h"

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

// The separator expat puts between a namespace name and a local name.
constexpr char kNSSep = '\x01';

std::string_view localName(const XML_Char* name) {
  std::string_view s(name);
  size_t sep = s.rfind(kNSSep);
  return sep == std::string_view::npos ? s : s.substr(sep + 1);
}

// An element's attribute by local name; nullptr when absent.
const XML_Char* attr(const XML_Char** atts, std::string_view local) {
  for (int i = 0; atts[i] != nullptr; i += 2) {
    if (localName(atts[i]) == local) return atts[i + 1];
  }
  return nullptr;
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
// documents cost nothing extra.
class Decoder {
 public:
  explicit Decoder(std::vector<std::string_view> path) : path_(std::move(path)) {}

  // Called for the start of an element at the path's end and for every
  // element inside it; `depth` counts from the target (the target is 0).
  std::function<bool(std::string_view local, const XML_Char** atts, int depth)> onStart;
  std::function<void(int depth)> onEnd;
  std::function<void(std::string_view text, int depth)> onText;

  bool Run(std::string_view xml) {
    XML_Parser p = XML_ParserCreateNS(nullptr, kNSSep);
    if (p == nullptr) return false;
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &Decoder::start, &Decoder::end);
    XML_SetCharacterDataHandler(p, &Decoder::text);
    // SOAP messages carry no document type declaration. Refusing one keeps
    // entities declared by the server from expanding a response far past
    // its 4 MiB bound.
    XML_SetStartDoctypeDeclHandler(p, &Decoder::doctype);
    parser_ = p;
    bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok && !failed_;
  }

 private:
  static void XMLCALL start(void* user, const XML_Char* name, const XML_Char** atts) {
    auto* d = static_cast<Decoder*>(user);
    int level = static_cast<int>(d->matched_.size());  // 0 for the document element
    int parent = level == 0 ? -1 : d->matched_.back();
    int m = -1;
    const int want = static_cast<int>(d->path_.size());
    if (level == 0) {
      m = 0;
    } else if (parent >= want) {
      m = parent + 1;  // inside a target
    } else if (parent == level - 1 && localName(name) == d->path_[parent]) {
      m = parent + 1;
    }
    d->matched_.push_back(m);
    if (m >= want && d->onStart && !d->onStart(localName(name), atts, m - want)) {
      d->failed_ = true;
      XML_StopParser(d->parser_, XML_FALSE);
    }
  }

  static void XMLCALL doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* d = static_cast<Decoder*>(user);
    d->failed_ = true;
    XML_StopParser(d->parser_, XML_FALSE);
  }

  static void XMLCALL end(void* user, const XML_Char*) {
    auto* d = static_cast<Decoder*>(user);
    int m = d->matched_.back();
    d->matched_.pop_back();
    const int want = static_cast<int>(d->path_.size());
    if (m >= want && d->onEnd) d->onEnd(m - want);
  }

  static void XMLCALL text(void* user, const XML_Char* s, int len) {
    auto* d = static_cast<Decoder*>(user);
    if (d->matched_.empty()) return;
    int m = d->matched_.back();
    const int want = static_cast<int>(d->path_.size());
    if (m >= want && d->onText) d->onText(std::string_view(s, static_cast<size_t>(len)), m - want);
  }

  std::vector<std::string_view> path_;
  std::vector<int> matched_;
  XML_Parser parser_ = nullptr;
  bool failed_ = false;
};

}  // namespace

Result<std::string> decodeAuthToken(std::string_view xml) {
  std::string token;
  Decoder d({"Body", "AuthResponse", "authToken"});
  d.onStart = [&](std::string_view, const XML_Char**, int depth) {
    if (depth == 0) token.clear();  // a later element replaces an earlier one
    return true;
  };
  d.onText = [&](std::string_view text, int depth) {
    if (depth == 0) token += text;
  };
  if (!d.Run(xml)) return Fail("malformed authentication response");
  return token;
}

Result<std::vector<searchMessage>> decodeSearch(std::string_view xml) {
  std::vector<searchMessage> out;
  Decoder d({"Body", "SearchResponse", "m"});
  d.onStart = [&](std::string_view, const XML_Char** atts, int depth) {
    if (depth == 0) {
      searchMessage m;
      if (const XML_Char* id = attr(atts, "id")) m.ID = id;
      out.push_back(std::move(m));
    }
    return true;
  };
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
  d.onStart = [&](std::string_view local, const XML_Char** atts, int depth) {
    if (depth == 0) {
      if (const XML_Char* v = attr(atts, "id")) msg.ID = v;
      if (const XML_Char* v = attr(atts, "d")) msg.Date = v;
      return true;
    }
    if (depth == 1 && local == "su") {
      msg.Subject.clear();
      inSubject = true;
      return true;
    }
    if (depth == 1 && local == "e") {
      addressEntry e;
      if (const XML_Char* v = attr(atts, "a")) e.Address = v;
      if (const XML_Char* v = attr(atts, "t")) e.Type = v;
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
    if (const XML_Char* v = attr(atts, "part")) part.Part = v;
    if (const XML_Char* v = attr(atts, "ct")) part.ContentType = v;
    if (const XML_Char* v = attr(atts, "filename")) part.Filename = v;
    if (const XML_Char* v = attr(atts, "s")) {
      if (!parseSize(v, part.Size)) return false;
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
  if (!d.Run(xml)) return Fail("malformed message response");
  return msg;
}

}  // namespace tolvo::mailbox
