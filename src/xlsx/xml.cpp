#include "xlsx/xml.h"

#include <expat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "xlsx/fast_xml.h"
#include "xlsx/fast_xml_tokenizer.h"
#include "xlsx/record_decode.h"

namespace tolvo::xlsx {
namespace {

// Namespace URI and local name arrive joined by this byte; it cannot occur in
// an XML 1.0 name or URI.
constexpr char kSep = '\x01';

XmlName splitName(const char* raw, bool namespaces) {
  if (!namespaces) return plainName(raw);
  const char* sep = std::strchr(raw, kSep);
  if (sep == nullptr) return {{}, raw};
  return {std::string_view(raw, static_cast<size_t>(sep - raw)), std::string_view(sep + 1)};
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// StreamState is shared by the parsers of one document (the main one and,
// after the first root, the ones that read the rest as content).
struct StreamState {
  XmlSink* sink = nullptr;
  XML_Parser parser = nullptr;
  XmlShape shape = XmlShape::kDocument;
  bool namespaces = true;
  int depth = 0;
  bool started = false;    // some element was delivered
  bool rootEnded = false;  // the first root element ended
  int64_t rootEnd = 0;     // the offset just after it
  bool stopped = false;
  bool trailing = false;  // kDocument: a token other than blank text or a comment after the root
  std::string failure;    // a strictness failure of our own, as a cause
  bool firstDoctype = false;  // the first declaration of the prolog is still to come
  int64_t doctypeStart = -1;
  std::vector<XmlAttr> attrs;  // reused by every start element
};

void stop(StreamState* st) {
  st->stopped = true;
  XML_StopParser(st->parser, XML_FALSE);
}

// afterRoot tells whether an event belongs to the epilog, after the first
// root element ended.
bool afterRoot(const StreamState* st) { return st->rootEnded && st->depth == 0; }

void trailing(StreamState* st) {
  st->trailing = true;
  stop(st);
}

void XMLCALL onStart(void* ud, const XML_Char* name, const XML_Char** atts) {
  auto* st = static_cast<StreamState*>(ud);
  if (st->stopped) return;
  if (afterRoot(st) && st->shape == XmlShape::kDocument) return trailing(st);
  ++st->depth;
  st->started = true;
  // Only the attributes written in the tag: defaults from a DTD never apply.
  int count = XML_GetSpecifiedAttributeCount(st->parser) / 2;
  st->attrs.clear();
  for (int i = 0; i < count; ++i) {
    st->attrs.push_back({splitName(atts[2 * i], st->namespaces), atts[2 * i + 1]});
  }
  if (!st->sink->startElement(splitName(name, st->namespaces), XmlAttrs(st->attrs.data(), count))) {
    stop(st);
  }
}

void XMLCALL onEnd(void* ud, const XML_Char*) {
  auto* st = static_cast<StreamState*>(ud);
  if (st->stopped) return;
  --st->depth;
  if (st->depth == 0 && !st->rootEnded) {
    st->rootEnded = true;
    st->rootEnd = XML_GetCurrentByteIndex(st->parser) + XML_GetCurrentByteCount(st->parser);
  }
  if (!st->sink->endElement()) stop(st);
}

void XMLCALL onText(void* ud, const XML_Char* s, int len) {
  auto* st = static_cast<StreamState*>(ud);
  if (st->stopped) return;
  std::string_view data(s, static_cast<size_t>(len));
  if (afterRoot(st) && st->shape == XmlShape::kDocument) {
    if (!TrimSpace(data).empty()) trailing(st);
    return;
  }
  if (!st->sink->text(data)) stop(st);
}

void XMLCALL onProcInst(void* ud, const XML_Char*, const XML_Char*) {
  auto* st = static_cast<StreamState*>(ud);
  // Inside the prolog and the root a processing instruction means nothing to
  // any reader; after a whole document's root it is trailing content.
  if (st->stopped || !afterRoot(st)) return;
  if (st->shape == XmlShape::kDocument) trailing(st);
}

void XMLCALL onXmlDecl(void* ud, const XML_Char*, const XML_Char* encoding, int) {
  auto* st = static_cast<StreamState*>(ud);
  if (st->stopped) return;
  // After the root, the rest is read as an entity, whose text declaration
  // expat accepts; in a whole document it is trailing content all the same.
  if (afterRoot(st) && st->shape == XmlShape::kDocument) return trailing(st);
  if (encoding == nullptr) return;
  if (!EqualFoldASCII(encoding, "UTF-8")) {
    st->failure = Str("encoding ", Quote(encoding), " declared, only UTF-8 is read");
    stop(st);
  }
}

void XMLCALL onStartDoctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* st = static_cast<StreamState*>(ud);
  if (st->stopped) return;
  if (!st->firstDoctype) {
    // The first one is blanked out before this pass, so this is another:
    // a prolog holds at most one, and its subset must never be read.
    st->failure = Str("line ", XML_GetCurrentLineNumber(st->parser),
                      ": more than one document type declaration");
    stop(st);
    return;
  }
  // Stop before expat reads the internal subset: the declaration is skipped
  // by our own scan and blanked out, so none of it is ever processed.
  st->doctypeStart = XML_GetCurrentByteIndex(st->parser);
  XML_StopParser(st->parser, XML_FALSE);
}

Parser newParser(bool namespaces) {
  Parser p(namespaces ? XML_ParserCreateNS("UTF-8", kSep) : XML_ParserCreate("UTF-8"));
  if (p) {
    XML_SetParamEntityParsing(p.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  }
  return p;
}

void attach(XML_Parser p, StreamState& st) {
  st.parser = p;
  XML_SetUserData(p, &st);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  XML_SetProcessingInstructionHandler(p, onProcInst);
  XML_SetXmlDeclHandler(p, onXmlDecl);
  XML_SetStartDoctypeDeclHandler(p, onStartDoctype);
}

std::string errorText(XML_Parser p, std::string_view doc, size_t offset) {
  int64_t line = static_cast<int64_t>(XML_GetCurrentLineNumber(p));
  for (size_t i = 0; i < offset; ++i) {
    if (doc[i] == '\n') ++line;
  }
  return Str("line ", line, ": ", XML_ErrorString(XML_GetErrorCode(p)));
}

// skipDoctype returns the offset just after the document type declaration
// that starts at pos, or npos when it does not end.
size_t skipDoctype(std::string_view doc, size_t pos) {
  char quote = 0;
  int brackets = 0;
  for (size_t i = pos + 2; i < doc.size(); ++i) {
    char c = doc[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (brackets > 0 && doc.compare(i, 4, "<!--") == 0) {
      size_t e = doc.find("-->", i + 4);
      if (e == std::string_view::npos) return e;
      i = e + 2;
    } else if (brackets > 0 && doc.compare(i, 2, "<?") == 0) {
      size_t e = doc.find("?>", i + 2);
      if (e == std::string_view::npos) return e;
      i = e + 1;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      if (brackets > 0) --brackets;
    } else if (c == '>' && brackets == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

int64_t lineAt(std::string_view doc, size_t offset) {
  int64_t line = 1;
  for (size_t i = 0; i < offset && i < doc.size(); ++i) {
    if (doc[i] == '\n') ++line;
  }
  return line;
}

XmlOutcome stoppedOutcome(const StreamState& st) {
  if (st.trailing) return {XmlEnd::kTrailing, {}};
  if (!st.failure.empty()) return {XmlEnd::kFailed, st.failure};
  return {XmlEnd::kStopped, {}};
}

// parseTail reads what follows the first root element as element content, so
// that further elements and text reach the sink instead of ending the parse.
XmlOutcome parseTail(std::string_view doc, size_t offset, StreamState& st) {
  Parser parent = newParser(st.namespaces);
  if (!parent) return {XmlEnd::kFailed, "out of memory"};
  Parser ext(XML_ExternalEntityParserCreate(parent.get(), "", "UTF-8"));
  if (!ext) return {XmlEnd::kFailed, "out of memory"};
  attach(ext.get(), st);
  std::string_view rest = doc.substr(offset);
  XML_Status status = XML_Parse(ext.get(), rest.data(), static_cast<int>(rest.size()), XML_TRUE);
  if (status == XML_STATUS_OK) return {XmlEnd::kDone, {}};
  if (st.stopped || XML_GetErrorCode(ext.get()) == XML_ERROR_ABORTED) return stoppedOutcome(st);
  size_t at = offset + static_cast<size_t>(XML_GetCurrentByteIndex(ext.get()));
  // Content has no doctype: expat stops just after its "<!".
  if (at >= 2 && doc.compare(at - 2, 2, "<!") == 0) at -= 2;
  if (st.depth == 0 && doc.compare(at, 9, "<!DOCTYPE") == 0) {
    // A declaration after the root is never read: in a whole document it is
    // trailing content, in a stream a token error.
    if (st.shape == XmlShape::kDocument) return {XmlEnd::kTrailing, {}};
    return {XmlEnd::kFailed,
            Str("line ", lineAt(doc, at), ": document type declaration after the root element")};
  }
  return {XmlEnd::kFailed, errorText(ext.get(), doc, offset)};
}

}  // namespace

std::optional<std::string_view> XmlAttrs::get(std::string_view local) const {
  std::optional<std::string_view> found;
  for (int i = 0; i < count_; ++i) {
    if (items_[i].name.local == local) found = items_[i].value;
  }
  return found;
}

std::optional<std::string_view> XmlAttrs::getNS(std::string_view ns, std::string_view local) const {
  for (int i = 0; i < count_; ++i) {
    if (items_[i].name.ns == ns && items_[i].name.local == local) return items_[i].value;
  }
  return std::nullopt;
}

XmlOutcome streamXML(std::string_view bytes, XmlSink& sink, XmlShape shape, bool namespaces) {
  return streamXMLTo(bytes, sink, shape, namespaces);
}

XmlOutcome streamXMLWithExpat(std::string_view bytes, XmlSink& sink, XmlShape shape,
                              bool namespaces) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return {XmlEnd::kFailed, "part too large"};
  // Expat would honour a UTF-16 byte order mark over the encoding we force.
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    return {XmlEnd::kFailed, "line 1: UTF-16 byte order mark, only UTF-8 is read"};
  }
  std::string blanked;
  std::string_view doc = bytes;
  for (int pass = 0;; ++pass) {
    StreamState st;
    st.sink = &sink;
    st.shape = shape;
    st.namespaces = namespaces;
    st.firstDoctype = pass == 0;
    Parser p = newParser(namespaces);
    if (!p) return {XmlEnd::kFailed, "out of memory"};
    attach(p.get(), st);
    XML_Status status = XML_Parse(p.get(), doc.data(), static_cast<int>(doc.size()), XML_TRUE);
    if (st.doctypeStart >= 0) {
      // The handler may run once the name is read; the declaration starts
      // at the "<!DOCTYPE" at or before that point.
      size_t start = doc.rfind("<!DOCTYPE", static_cast<size_t>(st.doctypeStart));
      size_t end = start == std::string_view::npos ? start : skipDoctype(doc, start);
      if (end == std::string_view::npos) {
        return {XmlEnd::kFailed, "unterminated document type declaration"};
      }
      // Read again with the declaration blanked out (line breaks kept so
      // positions in messages stay true).
      blanked.assign(doc);
      for (size_t i = start; i < end; ++i) {
        if (blanked[i] != '\n' && blanked[i] != '\r') blanked[i] = ' ';
      }
      doc = blanked;
      continue;
    }
    if (status == XML_STATUS_OK) return {XmlEnd::kDone, {}};
    XML_Error code = XML_GetErrorCode(p.get());
    if (st.stopped || code == XML_ERROR_ABORTED) return stoppedOutcome(st);
    if (st.rootEnded && st.depth == 0) {
      // After the root expat refuses any element, text or entity reference;
      // the rest is read again as content so the sink can judge it.
      return parseTail(doc, static_cast<size_t>(st.rootEnd), st);
    }
    if (code == XML_ERROR_NO_ELEMENTS && !st.started) return {XmlEnd::kNoElement, {}};
    return {XmlEnd::kFailed, errorText(p.get(), doc, 0)};
  }
}

Status decodeXML(std::string_view partName, std::string_view bytes, XmlRecord& record) {
  return decodeXMLTo(partName, bytes, record);
}

bool parseXmlInt(std::string_view value, int64_t& out) {
  value = TrimSpace(value);
  if (value.empty()) {
    out = 0;
    return true;
  }
  return ParseInt64(value, out);
}

}  // namespace tolvo::xlsx
