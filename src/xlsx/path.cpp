/*
 * Normalises slash-separated paths purely as text, and refuses archive entry names that are empty,
 * rooted, contain a backslash, colon or NUL, or are not already in normal form.
 */
#include "xlsx/path.h"

#include <vector>

namespace tolvo::xlsx {

std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> segments;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view seg = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // A kept ".." is never popped, so climbs add up: "a/../../b" becomes "../b", while "/../b"
      // becomes "/b".
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (!rooted) {
        segments.push_back(seg);  // a relative path may climb; a rooted one stops at "/"
      }
      continue;
    }
    segments.push_back(seg);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  if (out.empty()) out = ".";
  return out;
}

bool unsafePath(std::string_view name) {
  if (name.empty()) return true;
  for (char c : name) {
    if (c == '\\' || c == '\0' || c == ':') return true;
  }
  if (name.front() == '/') return true;
  std::string_view body = name;
  // Only one trailing slash is dropped, so "xl/" passes as a directory name.
  if (body.back() == '/') body.remove_suffix(1);
  size_t pos = 0;
  // With <=, "a//" (body "a/") still gets a last pass, whose empty segment refuses it.
  while (pos <= body.size()) {
    size_t slash = body.find('/', pos);
    if (slash == std::string_view::npos) slash = body.size();
    std::string_view seg = body.substr(pos, slash - pos);
    if (seg.empty() || seg == "." || seg == "..") return true;
    pos = slash + 1;
  }
  return cleanPath(body) != body;
}

}  // namespace tolvo::xlsx
