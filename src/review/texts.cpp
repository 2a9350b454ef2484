/*
 * Builds lists from a shared leading part and an own tail; deriving a list copies the pointer to
 * the shared part, not its texts.
 */
#include "review/texts.h"

#include <algorithm>

namespace tolvo::review {

Texts Texts::Shared(std::vector<std::string> texts) {
  Texts out;
  // An empty list leaves the pointer null, which sharedSize counts as 0.
  if (!texts.empty()) {
    out.shared_ = std::make_shared<const std::vector<std::string>>(std::move(texts));
  }
  return out;
}

Texts Texts::Followed(std::vector<std::string> more) const {
  Texts out;
  out.shared_ = shared_;
  if (own_.empty()) {
    out.own_ = std::move(more);
  } else {
    // This list is const, so its own texts are copied; only those of `more` are moved.
    out.own_ = own_;
    out.own_.insert(out.own_.end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
  }
  return out;
}

Texts Texts::Leading() const {
  Texts out;
  out.shared_ = shared_;
  return out;
}

std::vector<std::string> Texts::vector() const { return std::vector<std::string>(begin(), end()); }

bool operator==(const Texts& a, const Texts& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace tolvo::review
