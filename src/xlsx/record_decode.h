// decodeXML for a record whose type is known where it is called: the record
// sink and the fast tokenizer are instantiated for that type, so a final
// record's handlers are called directly, not through XmlRecord's and
// XmlSink's virtual functions (the shared strings take four events per
// item). decodeXML itself is this template for XmlRecord.
//
// Included only by the reader's own sources, as fast_xml_tokenizer.h is.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strings.h"
#include "xlsx/fast_xml_tokenizer.h"
#include "xlsx/xml.h"

namespace tolvo::xlsx {

// RecordSink hands the events of the first root element to a record, with
// depth 1 for the root itself, after checking the root's name.
template <class Record>
class RecordSink final : public XmlSink {
 public:
  explicit RecordSink(Record& record) : record_(record) {}

  bool startElement(const XmlName& name, const XmlAttrs& attrs) override {
    if (depth_ == 0 && !record_.root().empty() && name.local != record_.root()) {
      record_.failure =
          Str("expected element type <", record_.root(), "> but have <", name.local, ">");
      return false;
    }
    ++depth_;
    return record_.start(depth_, name, attrs);
  }
  bool endElement() override {
    record_.end(depth_);
    --depth_;
    return true;
  }
  bool text(std::string_view data) override {
    if (depth_ > 0) record_.text(depth_, data);
    return true;
  }
  void restart() override {
    depth_ = 0;
    record_.failure.clear();
    record_.restart();
  }

 private:
  Record& record_;
  int depth_ = 0;
};

// decodeXMLTo is decodeXML (xml.h) for a record of type Record.
template <class Record>
Status decodeXMLTo(std::string_view partName, std::string_view bytes, Record& record) {
  RecordSink<Record> sink(record);
  XmlOutcome out = streamXMLTo(bytes, sink, XmlShape::kDocument, true);
  std::string cause;
  switch (out.end) {
    case XmlEnd::kDone:
      return OK();
    case XmlEnd::kTrailing:
      return Fail(Str("xlsx: unexpected trailing content in ", partName));
    case XmlEnd::kStopped:
      cause = record.failure;
      break;
    case XmlEnd::kFailed:
      cause = out.cause;
      break;
    case XmlEnd::kNoElement:
      cause = "no element found";
      break;
  }
  return Fail(Error(Str("xlsx: corrupt XML in ", partName, ": ", cause), Error(cause)));
}

}  // namespace tolvo::xlsx
