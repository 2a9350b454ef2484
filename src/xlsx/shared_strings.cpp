#include <algorithm>

#include "base/strings.h"
#include "xlsx/cells.h"
#include "xlsx/record_decode.h"

namespace tolvo::xlsx {
namespace {

class SstRecord final : public XmlRecord {
 public:
  std::string_view root() const override { return "sst"; }

  bool start(int depth, const XmlName& name, const XmlAttrs& attrs) override {
    if (depth == 1) {
      // The declared item count, when it is plausible for the part's size,
      // lets the list be allocated once; a wrong count only costs growth.
      auto declared = attrs.get("uniqueCount");
      if (!declared) declared = attrs.get("count");
      int64_t n = 0;
      if (declared && ParseInt64(*declared, n) && n > 0) {
        items.reserve(static_cast<size_t>(std::min({n, kMaxSharedStrings, maxItems_})));
      }
    } else if (depth == 2) {
      inItem_ = name.local == "si";
      if (inItem_) {
        // Items past the limit are counted for the message but not kept,
        // so a hostile part cannot make the list grow beyond it.
        ++count_;
        // Emptied in place: the run list keeps its room from item to item.
        item_.T.reset();
        item_.Runs.clear();
      }
    } else if (depth > 2 && inItem_) {
      reader_.start(depth - 2, name.local);
    }
    return true;
  }
  void end(int depth) override {
    if (depth == 2 && inItem_) {
      inItem_ = false;
      if (count_ <= kMaxSharedStrings) items.push_back(item_.take());
    } else if (depth > 2 && inItem_) {
      reader_.end(depth - 2);
    }
  }
  void text(int depth, std::string_view data) override {
    if (depth > 2 && inItem_) reader_.text(depth - 2, data);
  }
  void restart() override {
    count_ = 0;
    items.clear();
    inItem_ = false;
    item_ = RichString{};
    reader_ = RichStringReader(item_);
  }

  int64_t count_ = 0;
  int64_t maxItems_ = 0;  // the most "<si/>" items the part could hold
  SharedStrings items;

 private:
  bool inItem_ = false;
  RichString item_;
  RichStringReader reader_{item_};
};

}  // namespace

Result<SharedStrings> parseSharedStrings(std::string_view partName, std::string_view bytes) {
  SstRecord record;
  record.maxItems_ = static_cast<int64_t>(bytes.size() / 5);
  Status st = decodeXMLTo(partName, bytes, record);
  if (!st.has_value()) return Fail(st.error());
  if (record.count_ > kMaxSharedStrings) {
    return Fail(Str("xlsx: ", record.count_, " shared strings exceeds limit"));
  }
  return std::move(record.items);
}

}  // namespace tolvo::xlsx
