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

}  // namespace detail

bool ParseInt64(std::string_view s, int64_t& out) {
  // Up to 18 plain digits cannot overflow: read them without the general
  // parser's sign and range handling (shared-string indexes, row numbers).
  if (!s.empty() && s.size() <= 18 && s.front() >= '0' && s.front() <= '9') {
    int64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
    if (i == s.size()) {
      out = v;
      return true;
    }
  }
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '-') return false;
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  out = v;
  return true;
}

}  // namespace tolvo
