// The strict XML layer every document the program parses goes through:
// workbook parts here, and the SOAP responses of the mailbox.
//
// Well-formedness is expat's. On top of it: a declared encoding other than
// UTF-8 is refused; the first document type declaration of the prolog is
// skipped without reading its subset (no entity of it is declared, no
// attribute default applied), so a reference to any entity other than the five
// predefined ones is always an error; any further document type declaration,
// in the prolog or after the root, makes the document not well-formed;
// elements and attributes are seen with their namespace URI and local name.
//
// The event interface (XmlSink) is all a reader sees, so any tokenizer that
// keeps these rules can feed the same readers.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tolvo::xlsx {

inline constexpr std::string_view kRelationshipsNS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct XmlName {
  std::string_view ns;  // empty when the name has no namespace
  std::string_view local;
};

// XmlAttrs is the attribute list of one start element, as given in the tag.
class XmlAttrs {
 public:
  XmlAttrs(const char** raw, int count, bool namespaces = true)
      : raw_(raw), count_(count), namespaces_(namespaces) {}
  int size() const { return count_; }
  XmlName name(int i) const;
  std::string_view value(int i) const { return raw_[2 * i + 1]; }
  // The value of the last attribute with this local name, in any namespace;
  // nullptr when there is none.
  const char* get(std::string_view local) const;
  // The value of the attribute with this namespace and local name, or nullptr.
  const char* getNS(std::string_view ns, std::string_view local) const;

 private:
  const char** raw_;
  int count_;
  bool namespaces_;
};

// XmlSink receives a document as a stream of events. Every event returns
// false to stop the stream; the sink keeps its own reason. Text may arrive in
// pieces. Comments, processing instructions and the skipped declaration are
// not reported.
class XmlSink {
 public:
  virtual ~XmlSink() = default;
  virtual bool startElement(const XmlName& name, const XmlAttrs& attrs) = 0;
  virtual bool endElement() = 0;
  virtual bool text(std::string_view data) = 0;
};

// What may follow the first root element.
enum class XmlShape {
  // A whole document: blank text, comments and nothing else. Any other token
  // there (an element, text, a processing instruction, a document type
  // declaration) ends the stream with kTrailing.
  kDocument,
  // A stream of content (worksheets): further elements and text are
  // delivered at depth 0 like any other content, processing instructions are
  // ignored, and a document type declaration is a token error.
  kStream,
};

enum class XmlEnd {
  kDone,       // the whole input was read
  kStopped,    // the sink stopped the stream
  kFailed,     // a token error; cause holds its text
  kNoElement,  // the input ended before any element started
  kTrailing,   // kDocument only: something other than blank text or a comment
               // followed the root element
};

struct XmlOutcome {
  XmlEnd end = XmlEnd::kDone;
  std::string cause;
};

// streamXML reads the whole input. Without `namespaces`, names are not
// resolved (cheaper; every name then has an empty namespace and its local
// name after any prefix, and namespace declarations are not seen as
// attributes): for readers that match by local name only.
XmlOutcome streamXML(std::string_view bytes, XmlSink& sink, XmlShape shape, bool namespaces = true);

// XmlRecord is what decodeXML fills: it sees the events of the first root
// element, with depth 1 for the root itself.
class XmlRecord {
 public:
  virtual ~XmlRecord() = default;
  // The local name the root must have; empty when it is free.
  virtual std::string_view root() const { return {}; }
  // Returns false with `failure` set when the element cannot be decoded.
  virtual bool start(int depth, const XmlName& name, const XmlAttrs& attrs) = 0;
  virtual void end(int depth) { (void)depth; }
  // Text directly inside the element at `depth`.
  virtual void text(int depth, std::string_view data) {
    (void)depth;
    (void)data;
  }
  std::string failure;
};

// decodeXML decodes the first element of a whole part into the record, then
// allows only blank text and comments up to the end. Errors:
// "xlsx: corrupt XML in %s: %w" and "xlsx: unexpected trailing content in %s".
Status decodeXML(std::string_view partName, std::string_view bytes, XmlRecord& record);

// parseXmlInt reads an integer attribute the way a record decoder does: white
// space around it is ignored and an empty value reads as 0.
bool parseXmlInt(std::string_view value, int64_t& out);

}  // namespace tolvo::xlsx
