// The fast tokenizer: our own reader for the subset of XML that real
// workbooks and SOAP responses use, feeding the same XmlSink as expat.
//
// It reads UTF-8 with an optional byte order mark, an XML declaration of
// version 1.0 (encoding UTF-8 in any case, standalone yes or no), comments,
// elements with attributes, text, CDATA sections, the five predefined
// entities and character references; names are ASCII. With namespaces on,
// names are resolved exactly as expat resolves them (xmlns and xmlns:p
// declarations, their scope, the bound "xml" prefix). Everything it accepts is
// checked as strictly as expat checks it: names, attribute syntax and
// uniqueness, tag matching, UTF-8 and the XML character range, references,
// line ends (CR LF and a lone CR become LF) and attribute values (tab, CR and
// LF become spaces, while references to them stay).
//
// It gives up on everything else: a document type declaration, processing
// instructions, other encodings, a non-ASCII name, anything but blank text
// and comments after the root element, no root at all, and every error. The
// caller then reads the document again with expat, which gives the outcome
// and the message.
//
// Its event stream equals expat's with text coalesced: the concatenated text
// between two element events (or the document's ends) is the same, though the
// pieces it arrives in may differ, and empty text is the same as none.
#pragma once

#include <string_view>

#include "xlsx/xml.h"

namespace tolvo::xlsx {

enum class FastEnd {
  kDone,               // the whole input was read
  kStopped,            // the sink stopped the stream
  kGaveUp,             // not read, and no event was delivered
  kGaveUpAfterEvents,  // not read, after events reached the sink
};

// plainName is a name as readers see it without namespace processing: the
// local name after any prefix, and nothing at all for what is spelt as a
// namespace declaration. Both tokenizers name elements and attributes so.
inline XmlName plainName(std::string_view qname) {
  if (qname.size() >= 5 && qname[0] == 'x' && (qname == "xmlns" || qname.starts_with("xmlns:"))) {
    return {};
  }
  size_t colon = qname.rfind(':');
  return {{}, colon == std::string_view::npos ? qname : qname.substr(colon + 1)};
}

// fastStreamXML reads the input as streamXML does (same shape and namespace
// rules) or gives up. It is the tokenizer of fast_xml_tokenizer.h for any
// XmlSink; the reader's own hot sinks use that header's fastStreamXMLTo.
FastEnd fastStreamXML(std::string_view bytes, XmlSink& sink, XmlShape shape, bool namespaces);

}  // namespace tolvo::xlsx
