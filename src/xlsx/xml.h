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

#include <optional>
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

// XmlAttr is one attribute of a start element: its name as XmlName gives it
// and its value after entity, character reference and white-space
// normalisation.
struct XmlAttr {
  XmlName name;
  std::string_view value;
};

// XmlAttrs is the attribute list of one start element, as given in the tag.
// It refers to the tokenizer's buffers and is valid only during the event.
class XmlAttrs {
 public:
  XmlAttrs(const XmlAttr* items, int count) : items_(items), count_(count) {}
  int size() const { return count_; }
  XmlName name(int i) const { return items_[i].name; }
  std::string_view value(int i) const { return items_[i].value; }
  // The value of the last attribute with this local name, in any namespace;
  // nullopt when there is none.
  std::optional<std::string_view> get(std::string_view local) const;
  // The value of the first attribute with this namespace and local name.
  std::optional<std::string_view> getNS(std::string_view ns, std::string_view local) const;

 private:
  const XmlAttr* items_;
  int count_;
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
  // restart puts the sink back into its state before the first event, with
  // everything it charged to budgets outside itself given back: a reader may
  // give up on a document after delivering events, and the document is then
  // read again from its start.
  virtual void restart() = 0;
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
//
// The fast tokenizer reads the input first when the build has it; whatever it
// does not take (anything outside the subset it reads, and every error) is
// read again from the start by expat, after the sink's restart. Outcomes and
// causes are therefore always expat's.
XmlOutcome streamXML(std::string_view bytes, XmlSink& sink, XmlShape shape, bool namespaces = true);

// streamXMLWithExpat is streamXML on the expat path alone, the authority the
// fast tokenizer is compared against.
XmlOutcome streamXMLWithExpat(std::string_view bytes, XmlSink& sink, XmlShape shape,
                              bool namespaces = true);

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
  // restart empties the record (failure included), as before the first event;
  // the part is then decoded again from its start.
  virtual void restart() = 0;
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
