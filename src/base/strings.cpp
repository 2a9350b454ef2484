/*
 * Integer formatting behind Str and the general path of ParseInt64, both locale-independent
 * through std::to_chars and std::from_chars.
 */
#include "base/strings.h"

#include <charconv>
#include <limits>

namespace tolvo {
namespace detail {

void strAppend(std::string& out, long long v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void strAppend(std::string& out, unsigned long long v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

bool parseInt64General(std::string_view s, int64_t& out) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // from_chars takes a minus itself, so without this check "+-5" would read as -5.
    if (s.empty() || s.front() == '-') return false;
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Leftover text, as in "12x", fails too, and out stays unchanged.
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  out = v;
  return true;
}

}  // namespace detail
}  // namespace tolvo
