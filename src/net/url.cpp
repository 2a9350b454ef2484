/*
 * Splits an absolute URL into its parts by hand, then has libcurl confirm a text that names a
 * host, and encodes form fields. Parse refuses unusable characters first, cuts scheme, fragment,
 * query and authority in that order, and compares the host it found with curl's. The copying
 * methods change one part, write the text with String and send it through Parse again, so a
 * changed URL meets the same checks and can fail the same ways.
 */
#include "net/url.h"

#include <curl/curl.h>

#include <memory>

#include "base/strings.h"
#include "net/curl_api.h"

namespace tolvo::net {

namespace {

// Holds a plain pointer because the table from Curl() lives until the process ends, longer than
// any handle.
struct CurlURLDeleter {
  const CurlAPI* curl;
  void operator()(CURLU* u) const { curl->URLCleanup(u); }
};

bool validScheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The five-character cap keeps the sum far from overflow: 65535 passes, 65536 and 123456 fail.
// Leading zeros are accepted.
bool validPort(std::string_view p) {
  if (p.empty() || p.size() > 5) return false;
  long v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return v <= 65535;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Error invalidURL() { return Error("invalid URL"); }

}  // namespace

Result<URL> URL::Parse(std::string_view text) {
  // Control characters and spaces never belong in a URL; refusing them here
  // keeps a header or request line from being split by a crafted value.
  for (unsigned char c : text) {
    // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and refused
    // as control characters.
    if (c <= 0x20 || c == 0x7f) return Fail(invalidURL());
  }

  // The generic syntax: scheme ":" ["//" authority] path ["?" query] ["#" fragment].
  URL u;
  size_t colon = text.find(':');
  size_t firstDelim = text.find_first_of("/?#");
  // A colon after the first delimiter belongs to a later part, so "/a:b" has no scheme.
  // "example.com:443/x" does parse, with scheme "example.com" and opaque path "443/x".
  if (colon == std::string_view::npos ||
      (firstDelim != std::string_view::npos && firstDelim < colon)) {
    return Fail(invalidURL());
  }
  std::string_view scheme = text.substr(0, colon);
  if (!validScheme(scheme)) return Fail(invalidURL());
  u.scheme_ = lower(scheme);
  std::string_view rest = text.substr(colon + 1);

  // The fragment goes first because it may contain "?": "s:p#a?b" has fragment "a?b" and no query.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.hasFragment_ = true;
    u.fragment_ = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.hasQuery_ = true;
    u.query_ = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    u.hasAuthority_ = true;
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    u.path_ = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
    // The last "@" ends the user information, so "a@b@host" gives "a@b" and "host".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      u.hasUserInfo_ = true;
      u.userinfo_ = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority, port;
    // Colons inside brackets are part of the address: "[::1]:8443" splits into "[::1]" and "8443".
    if (authority.starts_with('[')) {
      size_t close = authority.find(']');
      if (close == std::string_view::npos) return Fail(invalidURL());
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return Fail(invalidURL());
        port = after.substr(1);
      }
    } else if (size_t c = authority.rfind(':'); c != std::string_view::npos) {
      host = authority.substr(0, c);
      port = authority.substr(c + 1);
    }
    if (!port.empty() && !validPort(port)) return Fail(invalidURL());
    u.port_ = std::string(port);
    u.host_ = std::string(host);
    if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
    u.hostname_ = std::string(host);
    if (!u.host_.empty()) {
      // curl's URL API has the last word on what is a usable host, port,
      // path and query: a text it refuses is never sent anywhere.
      // Without libcurl the text is not judged at all: the caller learns
      // why, rather than being told the URL is wrong.
      Result<const CurlAPI*> loaded = Curl();
      if (!loaded) return Fail(loaded.error());
      const CurlAPI& curl = **loaded;
      std::unique_ptr<CURLU, CurlURLDeleter> h(curl.URLNew(), CurlURLDeleter{&curl});
      if (!h) return Fail(invalidURL());
      // curl needs a terminated string, which a view does not promise; a NUL inside was already
      // refused above.
      std::string full(text);
      unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;
      if (curl.URLSet(h.get(), CURLUPART_URL, full.c_str(), flags) != CURLUE_OK) {
        return Fail(invalidURL());
      }
      char* got = nullptr;
      if (curl.URLGet(h.get(), CURLUPART_HOST, &got, 0) != CURLUE_OK || got == nullptr) {
        return Fail(invalidURL());
      }
      // Both parsers must agree on the host, letter case aside; otherwise checks on Hostname()
      // could concern a different host than curl's. host_ is compared because curl also keeps the
      // brackets.
      bool same = lower(got) == lower(u.host_);
      curl.Free(got);
      if (!same) return Fail(invalidURL());
    }
  } else {
    u.path_ = std::string(rest);
    u.opaque_ = !rest.starts_with('/');
  }
  return u;
}

std::string URL::String() const {
  std::string out = Str(scheme_, ":");
  if (hasAuthority_) {
    out += "//";
    if (hasUserInfo_) out += Str(userinfo_, "@");
    out += host_;
    if (!port_.empty()) out += Str(":", port_);
  }
  out += path_;
  // The flag decides, not the text, so a bare "?" survives.
  if (hasQuery_) out += Str("?", query_);
  if (hasFragment_) out += Str("#", fragment_);
  return out;
}

Result<URL> URL::WithPath(std::string_view path) const {
  // Without an authority, a path such as "//x" would be read back as one; "?" or "#" would start
  // another part.
  if (!hasAuthority_ || !path.starts_with('/') ||
      path.find_first_of("?#") != std::string_view::npos) {
    return Fail(invalidURL());
  }
  URL copy = *this;
  copy.path_ = std::string(path);
  copy.hasFragment_ = false;
  copy.fragment_.clear();
  return Parse(copy.String());
}

Result<URL> URL::WithQuery(std::string_view query) const {
  // A "#" would turn the rest into a fragment, while a further "?" stays in the query.
  if (query.find('#') != std::string_view::npos) return Fail(invalidURL());
  URL copy = *this;
  copy.hasQuery_ = !query.empty();
  copy.query_ = std::string(query);
  copy.hasFragment_ = false;
  copy.fragment_.clear();
  return Parse(copy.String());
}

std::string FormEncode(std::initializer_list<std::pair<std::string_view, std::string_view>> kv) {
  auto escape = [](std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        // One escape per byte, high half first: "&" is 0x26 and becomes "%26".
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    return out;
  };
  std::string out;
  for (const auto& [k, v] : kv) {
    // Each pair writes at least "=", so the output is empty only before the first one.
    if (!out.empty()) out += '&';
    out += Str(escape(k), "=", escape(v));
  }
  return out;
}

}  // namespace tolvo::net
