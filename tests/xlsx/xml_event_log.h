// XmlEventLog records an XML event stream as one string, text coalesced
// between element events, so that two readers' streams compare with ==.
// Shared by the tokenizer tests and the differential fuzz target.
#pragma once

#include <string>
#include <string_view>

#include "xlsx/xml.h"

namespace tolvo::xlsx::testing {

class XmlEventLog final : public XmlSink {
 public:
  // stopAfter > 0 stops the stream at that element event.
  explicit XmlEventLog(int stopAfter = 0) : stopAfter_(stopAfter) {}

  bool startElement(const XmlName& name, const XmlAttrs& attrs) override {
    flush();
    out_ += 'S';
    field(name.ns);
    field(name.local);
    for (int i = 0; i < attrs.size(); ++i) {
      out_ += 'A';
      field(attrs.name(i).ns);
      field(attrs.name(i).local);
      field(attrs.value(i));
    }
    return counted();
  }
  bool endElement() override {
    flush();
    out_ += 'E';
    return counted();
  }
  bool text(std::string_view data) override {
    pending_.append(data);
    return true;
  }
  void restart() override {
    out_.clear();
    pending_.clear();
    elements_ = 0;
  }

  // The events so far, fields length-prefixed so no two streams share a log.
  const std::string& events() {
    flush();
    return out_;
  }

 private:
  void field(std::string_view s) {
    out_ += std::to_string(s.size());
    out_ += ':';
    out_ += s;
  }
  void flush() {
    if (pending_.empty()) return;
    out_ += 'T';
    field(pending_);
    pending_.clear();
  }
  bool counted() { return stopAfter_ == 0 || ++elements_ < stopAfter_; }

  int stopAfter_;
  int elements_ = 0;
  std::string out_;
  std::string pending_;
};

}  // namespace tolvo::xlsx::testing
