#include "xlsx/fast_xml.h"

#include "xlsx/fast_xml_tokenizer.h"

namespace tolvo::xlsx {

FastEnd fastStreamXML(std::string_view bytes, XmlSink& sink, XmlShape shape, bool namespaces) {
  // Both shapes allow only blank text and comments after the root here: what
  // they do with anything else is expat's to say.
  (void)shape;
  return fastStreamXMLTo(bytes, sink, namespaces);
}

}  // namespace tolvo::xlsx
