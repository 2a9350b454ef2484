// Client: the hardened HTTPS client every network request of the program uses.
//
// Only https; TLS 1.2 or later; the server certificate and host name are
// verified against the system's trusted roots; no proxy from any source
// (environment included); no cookie store; no content decoding; every
// redirect (301, 302, 303, 307 or 308 with a Location) is refused with the
// client's redirect text; one overall time limit per request. A Context
// cancels or times out a transfer in flight, not only before it starts.
//
// A Client holds only settings fixed at construction, so one object may be
// used from any number of threads at once; copies are cheap.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"

namespace tolvo::net {

// The transfer failed after the response headers had arrived, while the body
// was being read (a reset connection, a cancelled context, a time limit).
// Errors before that point are sending errors and carry no such kind.
inline constexpr ErrorKind kBodyRead{"body read"};
// The request itself was unusable (method, URL, header, read limit) and
// nothing was sent.
inline constexpr ErrorKind kInvalidRequest{"invalid request"};
// The response was a redirect and the client refused it. The message is the
// client's redirect text.
inline constexpr ErrorKind kRedirectRefused{"redirect refused"};

// HTTPS cannot work in this process: libcurl, which the client loads on its
// first use, is missing, unusable or too old. The message reads
// "https is not available: <cause>"; nothing was sent. URL::Parse fails with
// it too, since curl's URL API has the last word on URLs.
inline constexpr ErrorKind kUnavailable{"https unavailable"};

// Cancellation and deadlines come back as errors whose cause is the
// context's error, so tolvo::Is(err, kCanceled) and
// tolvo::Is(err, kDeadlineExceeded) recognise them; the client's own time
// limit is reported as kDeadlineExceeded as well.

struct ClientOptions {
  // Overall limit of one request: connect, TLS, headers and body.
  std::chrono::milliseconds Timeout{std::chrono::seconds(30)};
  // The error text of every refused redirect.
  std::string RedirectError = "redirects are not allowed";
  // FOR TESTS ONLY: a PEM file of CA certificates trusted in addition to the
  // system roots. The desktop never sets it.
  std::string ExtraCAFile;
};

struct Header {
  std::string Name;
  std::string Value;
};

// The declared length of a response whose Content-Length is present but
// unusable: not a plain non-negative decimal that fits in 64 bits (a sign,
// junk, an overflow) or given twice with different values. It is larger than
// every bound, so a caller's "declared length fits" check refuses it; a
// length that cannot be read is never taken as "none declared".
inline constexpr int64_t kUnusableLength = INT64_MAX;

struct ResponseHead {
  int Status = 0;
  // The declared Content-Length, -1 when the response has none, or
  // kUnusableLength.
  int64_t ContentLength = -1;
};

struct Request {
  std::string Method = "GET";  // "GET" or "POST"
  std::string URL;             // absolute https URL
  std::vector<Header> Headers;
  std::string Body;  // sent for POST
  // The body is read through this bound: at most ReadLimit bytes are kept and
  // the transfer stops as soon as more arrive. Callers pass their limit plus
  // one byte, so "exactly at the limit" and "over it" can be told apart.
  int64_t ReadLimit = 0;
  // Called once with the status and declared length when the headers are in;
  // the body is read only when it returns true. When unset, the body is read
  // for status 200 only (nothing needs the body of an error response).
  std::function<bool(const ResponseHead&)> WantBody;
  // Called on the transfer's thread with the body bytes kept so far, each
  // time more arrive; for showing progress only.
  std::function<void(int64_t received)> OnBody;
};

struct Response {
  int Status = 0;
  int64_t ContentLength = -1;
  // True when the body was read (WantBody said so); Body is then the bytes
  // received, at most ReadLimit of them.
  bool BodyRead = false;
  std::string Body;
};

class Client {
 public:
  // New builds a client; it fails only when the extra CA file cannot be read
  // or holds no certificate.
  static Result<Client> New(ClientOptions options = {});

  // Do sends one request and returns the response head and bounded body.
  // Only the transport fails here; any status code is a response.
  Result<Response> Do(const Context& ctx, const Request& request) const;

  // Get is Do for a GET of `url` with the read bound `readLimit`.
  Result<Response> Get(const Context& ctx, std::string_view url, int64_t readLimit,
                       std::vector<Header> headers = {}) const;

  // A copy of this client whose redirect refusal carries `text`; every
  // other setting is kept.
  Client WithRedirectError(std::string text) const;

  const ClientOptions& Options() const;

 private:
  struct Impl;
  explicit Client(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace tolvo::net
