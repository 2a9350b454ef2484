// URL: an absolute URL, split by the generic syntax and checked with curl's
// URL API.
//
// Parsing keeps the text as written: the path is not normalised (no
// dot-segment removal), schemes curl does not know still parse, and a URL
// without a host ("https://:443") or without an authority ("https:host")
// parses too, so each caller refuses what it must with its own message.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace tolvo::net {

class URL {
 public:
  // Parse accepts an absolute URL ("scheme:..."). Error "invalid URL" for a
  // text without a scheme, with spaces or control characters, or one curl's
  // URL API refuses (a bad port, a bad IPv6 literal, ...). A URL with a host
  // needs libcurl for that check; when it cannot be loaded the error is the
  // client's kUnavailable one (client.h), not "invalid URL".
  static Result<URL> Parse(std::string_view text);

  // Scheme in lower case ("https").
  const std::string& Scheme() const { return scheme_; }
  // Host name without port; IPv6 addresses without brackets ("::1").
  const std::string& Hostname() const { return hostname_; }
  // Host as written in the authority, brackets kept ("[::1]", "example.com").
  const std::string& Host() const { return host_; }
  // Port text when one was written, else empty.
  const std::string& Port() const { return port_; }
  // Path exactly as written, still percent-encoded ("" when there is none).
  const std::string& Path() const { return path_; }
  // Query without "?" and fragment without "#". HasQuery/HasFragment are true
  // also for an empty one written as a bare "?" or "#".
  const std::string& Query() const { return query_; }
  const std::string& Fragment() const { return fragment_; }
  bool HasQuery() const { return hasQuery_; }
  bool HasFragment() const { return hasFragment_; }
  // Opaque: a scheme followed by no "//" authority and no "/" ("https:host").
  bool IsOpaque() const { return opaque_; }
  // User information ("user:pass@") was written, even an empty one ("@host").
  bool HasUserInfo() const { return hasUserInfo_; }
  // The path carries percent-escapes (so its decoded form differs from the text).
  bool HasEscapedPath() const { return path_.find('%') != std::string::npos; }

  // String is the text form ("https://host:port/path?query#fragment").
  std::string String() const;

  // Copies with one part replaced. The path must begin with "/"; the query is
  // written as given (without "?"), empty removes it. Fragments are dropped.
  Result<URL> WithPath(std::string_view path) const;
  Result<URL> WithQuery(std::string_view query) const;

 private:
  URL() = default;

  std::string scheme_, userinfo_, host_, hostname_, port_, path_, query_, fragment_;
  bool hasAuthority_ = false, opaque_ = false;
  bool hasQuery_ = false, hasFragment_ = false, hasUserInfo_ = false;
};

// FormEncode writes key=value pairs joined by "&" in the order given, with
// application/x-www-form-urlencoded escaping (space as "+").
std::string FormEncode(std::initializer_list<std::pair<std::string_view, std::string_view>> kv);

}  // namespace tolvo::net
