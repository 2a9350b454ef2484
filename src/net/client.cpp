/*
 * Runs one HTTPS request at a time through libcurl and reports status, declared length and a
 * bounded body. Do checks the request, sets up a handle and drives it in a polling loop that also
 * watches the context. Meanwhile the header and body callbacks record what arrives in a Transfer
 * and may stop it early. Do then judges the outcome from the Transfer's flags together with
 * libcurl's result code, because a deliberate stop looks like a write error to libcurl. Redirects
 * are never followed.
 */
#include "net/client.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/strings.h"
#include "net/curl_api.h"
#include "net/url.h"
#include "platform/text_path.h"

namespace tolvo::net {

namespace {

using Clock = Context::Clock;

// How often a transfer in flight looks at its context. Short enough that a
// cancel is felt at once by a person, long enough to cost nothing.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The line end is trimmed as well, because libcurl hands over header lines with it; the blank line
// that closes the headers thus becomes empty.
std::string_view trimHTTP(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The explicit length 3 keeps the NUL in the search set. In a header, a line break would start
// another field and a NUL would cut the C string short.
bool hasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// parseLength reads one Content-Length element: decimal digits only, within
// 64 bits; -1 for anything else.
int64_t parseLength(std::string_view s) {
  if (s.empty()) return -1;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    int d = c - '0';
    // Tests before multiplying, so n never overflows. With n at 922337203685477580 a final digit 7
    // still fits, giving INT64_MAX, while 8 lowers the quotient by one and is refused.
    if (n > (INT64_MAX - d) / 10) return -1;
    n = n * 10 + d;
  }
  return n;
}

// declaredLength folds one Content-Length field into the length declared so
// far (-1 for none yet). A field may list the same value several times
// ("42, 42"); any unreadable element or a second, different value makes the
// whole declaration unusable, and it stays so.
int64_t declaredLength(int64_t sofar, std::string_view field) {
  if (sofar == kUnusableLength) return sofar;
  int64_t value = sofar;
  for (;;) {
    size_t comma = field.find(',');
    int64_t n = parseLength(trimHTTP(field.substr(0, comma)));
    // "42, 42" yields 42 and "42, 43" is unusable. So is "42,", because the empty element after
    // the comma reads as -1.
    if (n < 0 || (value >= 0 && n != value)) return kUnusableLength;
    value = n;
    if (comma == std::string_view::npos) return value;
    field.remove_prefix(comma + 1);
  }
}

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Filled in before a Client is built around it. The certificates are held by shared pointers, so a
// copied Impl refers to the same ones.
struct Client::Impl {
  ClientOptions options;
  std::vector<std::shared_ptr<X509>> extraCAs;
};

namespace {

// One transfer's state, touched only by the thread running it.
struct Transfer {
  // These three point at objects owned by Do's caller, Do's client or the loaded library, and must
  // outlive the transfer.
  const CurlAPI* curl = nullptr;
  const Request* request = nullptr;
  const std::vector<std::shared_ptr<X509>>* extraCAs = nullptr;

  // Zero until a well-formed status line has been read; Do uses that to tell whether any response
  // arrived.
  int status = 0;
  int64_t contentLength = -1;
  bool hasLocation = false;
  bool headersDone = false;
  bool wantBody = false;

  // Why a callback stopped the transfer. libcurl reports each of these stops as the same write
  // error, so Do needs the flags to tell them apart.
  bool redirectRefused = false;
  bool stoppedAfterHeaders = false;
  bool limitReached = false;
  std::string body;

  // Clears what an earlier interim response left behind, so its fields cannot count towards the
  // final one. A code that is not three digits leaves the status at 0.
  void startResponse(std::string_view statusLine) {
    status = 0;
    contentLength = -1;
    hasLocation = false;
    // "HTTP/1.1 200 OK" or "HTTP/2 200"
    size_t sp = statusLine.find(' ');
    if (sp == std::string_view::npos) return;
    std::string_view code = statusLine.substr(sp + 1, 3);
    int v = 0;
    for (char c : code) {
      if (c < '0' || c > '9') return;
      v = v * 10 + (c - '0');
    }
    if (code.size() == 3) status = v;
  }

  void headerField(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string name = lowerASCII(trimHTTP(line.substr(0, colon)));
    std::string_view value = trimHTTP(line.substr(colon + 1));
    if (name == "location") {
      hasLocation = true;
    } else if (name == "content-length") {
      contentLength = declaredLength(contentLength, value);
    }
  }

  // Called at the blank line after a final response's headers; false stops
  // the transfer before any body byte is taken.
  bool headersComplete() {
    // Set before any decision, since it makes later header lines count as trailers and later
    // failures count as body errors.
    headersDone = true;
    // A redirect status without a Location has nowhere to lead and is handled as an ordinary
    // response.
    if (isRedirectStatus(status) && hasLocation) {
      redirectRefused = true;
      return false;
    }
    ResponseHead head{status, contentLength};
    // Without a WantBody callback, only a 200 has its body read.
    wantBody = request->WantBody ? request->WantBody(head) : status == 200;
    if (!wantBody) {
      stoppedAfterHeaders = true;
      return false;
    }
    return true;
  }
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (t->headersDone) return len;  // trailers: nothing here needs them
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    t->startResponse(trimHTTP(line));
  } else if (trimHTTP(line).empty()) {
    if (t->status >= 100 && t->status < 200) return len;  // an interim answer; the real one follows
    // Returning anything but the given length makes libcurl abort the transfer.
    if (!t->headersComplete()) return 0;
  } else {
    t->headerField(line);
  }
  return len;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  // Body bytes that arrive before a closing blank line was seen still go through the same decision
  // first.
  if (!t->headersDone && !t->headersComplete()) return 0;
  if (!t->wantBody) return 0;
  // With a ReadLimit of 10 and 8 bytes held, a chunk of 5 adds 2 and stops the transfer. A body
  // that ends exactly at the limit finishes normally without setting limitReached.
  int64_t room = t->request->ReadLimit - static_cast<int64_t>(t->body.size());
  if (static_cast<int64_t>(len) > room) {
    t->body.append(data, static_cast<size_t>(std::max<int64_t>(room, 0)));
    t->limitReached = true;
    return 0;  // the bound is reached: stop reading here
  }
  t->body.append(data, len);
  // Gets the running total, not the chunk size, and is not called for a chunk cut at the limit.
  if (t->request->OnBody) t->request->OnBody(static_cast<int64_t>(t->body.size()));
  return len;
}

// Adds the extra certificates to those the store already holds rather than replacing them. The
// store takes its own reference to each, so the client's shared pointers stay valid owners.
CURLcode onSSLContext(CURL*, void* sslctx, void* user) {
  auto* t = static_cast<Transfer*>(user);
  X509_STORE* store = t->curl->SSLCertStore(static_cast<SSL_CTX*>(sslctx));
  for (const auto& cert : *t->extraCAs) {
    // A certificate already in the store is not an error worth failing on.
    X509_STORE_add_cert(store, cert.get());
  }
  return CURLE_OK;
}

// The deleters carry the function table because libcurl is loaded at run time and its functions
// are reached only through it.
struct EasyDeleter {
  const CurlAPI* curl;
  void operator()(CURL* e) const { curl->EasyCleanup(e); }
};
struct MultiDeleter {
  const CurlAPI* curl;
  void operator()(CURLM* m) const { curl->MultiCleanup(m); }
};
struct SlistDeleter {
  const CurlAPI* curl;
  void operator()(curl_slist* l) const { curl->SlistFreeAll(l); }
};

Error bodyError(Error cause) {
  // Built before the cause is moved into the new error, which would leave its message unusable.
  std::string msg = Str("reading response body: ", cause.message());
  return Error(std::move(msg), &kBodyRead, std::move(cause));
}

}  // namespace

Result<Client> Client::New(ClientOptions options) {
  auto impl = std::make_shared<Impl>();
  if (!options.ExtraCAFile.empty()) {
    std::ifstream in(platform::PathFromUTF8(options.ExtraCAFile), std::ios::binary);
    if (!in) return Fail("could not read extra CA file");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string pem = ss.str();
    // The BIO reads straight from pem without copying it, so pem has to live until BIO_free.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) return Fail("could not read extra CA file");
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      impl->extraCAs.emplace_back(cert, X509Free{});
    }
    BIO_free(bio);
    // Without this, a file with no certificate in it would surface only later, as failed
    // handshakes.
    if (impl->extraCAs.empty()) return Fail("extra CA file holds no certificate");
  }
  impl->options = std::move(options);
  return Client(std::move(impl));
}

const ClientOptions& Client::Options() const { return impl_->options; }

// Works on a copy, so this client and others sharing its Impl keep their own redirect text.
Client Client::WithRedirectError(std::string text) const {
  auto impl = std::make_shared<Impl>(*impl_);
  impl->options.RedirectError = std::move(text);
  return Client(std::move(impl));
}

Result<Response> Client::Get(const Context& ctx, std::string_view url, int64_t readLimit,
                             std::vector<Header> headers) const {
  Request req;
  req.Method = "GET";
  req.URL = std::string(url);
  req.Headers = std::move(headers);
  req.ReadLimit = readLimit;
  return Do(ctx, req);
}

// A success means a usable response head, not status 200: a 404 is returned as a response too.
// Errors stand for invalid requests, refused redirects, an ended context and failed transfers.
Result<Response> Client::Do(const Context& ctx, const Request& request) const {
  // libcurl is loaded here, on the first request, not when the program
  // starts; a process that cannot load it fails each request alike.
  Result<const CurlAPI*> loaded = Curl();
  if (!loaded) {
    return Fail(Error(Str("https request failed: ", loaded.error().message()), loaded.error()));
  }
  const CurlAPI& curl = **loaded;
  auto invalid = [](std::string message) {
    return Fail(Error(std::move(message), &kInvalidRequest));
  };
  if (request.Method != "GET" && request.Method != "POST") {
    return invalid(Str("unsupported request method ", request.Method));
  }
  if (request.ReadLimit < 0) return invalid("invalid read limit");
  auto parsed = URL::Parse(request.URL);
  if (!parsed) return invalid(parsed.error().message());
  if (parsed->Scheme() != "https") return invalid("only https URLs are allowed");
  if (parsed->Hostname().empty()) return invalid("URL has no host");
  // A colon in the name would move the point where name and value are split.
  for (const auto& h : request.Headers) {
    if (h.Name.empty() || hasLineBreakOrNul(h.Name) || hasLineBreakOrNul(h.Value) ||
        h.Name.find(':') != std::string::npos) {
      return invalid("invalid request header");
    }
  }
  // A context that has already ended stops the request before any connection is opened.
  if (auto err = ctx.Err(); !err) return Fail(err.error());

  const ClientOptions& opt = impl_->options;
  std::unique_ptr<CURL, EasyDeleter> easy(curl.EasyInit(), EasyDeleter{&curl});
  std::unique_ptr<CURLM, MultiDeleter> multi(curl.MultiInit(), MultiDeleter{&curl});
  if (!easy || !multi) return Fail("could not start https request");
  CURL* e = easy.get();

  Transfer t;
  t.curl = &curl;
  t.request = &request;
  t.extraCAs = &impl_->extraCAs;

  std::unique_ptr<curl_slist, SlistDeleter> headers(nullptr, SlistDeleter{&curl});
  auto addHeader = [&headers, &curl](const std::string& line) {
    curl_slist* next = curl.SlistAppend(headers.get(), line.c_str());
    if (next != nullptr) {
      (void)headers.release();
      headers.reset(next);
    }
    return next != nullptr;
  };
  bool ok = true;
  for (const auto& h : request.Headers) ok = ok && addHeader(Str(h.Name, ": ", h.Value));
  // No "Expect: 100-continue" round trip before a large POST body.
  ok = ok && addHeader("Expect:");
  if (!ok) return Fail("could not start https request");

  std::string url = parsed->String();
  // Zeroed so that an empty buffer later means libcurl left no text of its own.
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl.Set<CURLOPT_URL>(e, url.c_str());
  curl.Set<CURLOPT_PROTOCOLS_STR>(e, "https");
  curl.Set<CURLOPT_REDIR_PROTOCOLS_STR>(e, "https");
  // With following off, the redirect response itself reaches headersComplete, which refuses it.
  curl.Set<CURLOPT_FOLLOWLOCATION>(e, 0L);
  // This sets the lowest version accepted; newer ones can still be negotiated.
  curl.Set<CURLOPT_SSLVERSION>(e, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl.Set<CURLOPT_SSL_VERIFYPEER>(e, 1L);
  // The value 2 demands that the certificate's name match the host, beyond the chain check above.
  curl.Set<CURLOPT_SSL_VERIFYHOST>(e, 2L);
  // An empty proxy disables the proxy, including the *_proxy environment
  // variables; "*" additionally exempts every host.
  curl.Set<CURLOPT_PROXY>(e, "");
  curl.Set<CURLOPT_NOPROXY>(e, "*");
  curl.Set<CURLOPT_NETRC>(e, static_cast<long>(CURL_NETRC_IGNORED));
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl.Set<CURLOPT_NOSIGNAL>(e, 1L);
  curl.Set<CURLOPT_TIMEOUT_MS>(e, static_cast<long>(opt.Timeout.count()));
  curl.Set<CURLOPT_HTTPHEADER>(e, headers.get());
  curl.Set<CURLOPT_HEADERFUNCTION>(e, onHeader);
  curl.Set<CURLOPT_HEADERDATA>(e, &t);
  curl.Set<CURLOPT_WRITEFUNCTION>(e, onBody);
  curl.Set<CURLOPT_WRITEDATA>(e, &t);
  curl.Set<CURLOPT_ERRORBUFFER>(e, errbuf);
  if (!impl_->extraCAs.empty()) {
    curl.Set<CURLOPT_SSL_CTX_FUNCTION>(e, onSSLContext);
    curl.Set<CURLOPT_SSL_CTX_DATA>(e, &t);
  }
  if (request.Method == "POST") {
    curl.Set<CURLOPT_POST>(e, 1L);
    // The size is given explicitly so that a NUL byte in the body does not end it. libcurl does
    // not copy these bytes, so the request must stay unchanged until the transfer is over.
    curl.Set<CURLOPT_POSTFIELDSIZE_LARGE>(e, static_cast<curl_off_t>(request.Body.size()));
    curl.Set<CURLOPT_POSTFIELDS>(e, request.Body.data());
  } else {
    curl.Set<CURLOPT_HTTPGET>(e, 1L);
  }

  if (curl.MultiAddHandle(multi.get(), e) != CURLM_OK) return Fail("could not start https request");

  // Drive the transfer ourselves so the context is looked at while bytes
  // are in flight, not only before the request starts.
  std::optional<Error> ctxErr;
  int running = 1;
  while (true) {
    if (curl.MultiPerform(multi.get(), &running) != CURLM_OK) break;
    if (running == 0) break;
    // Looked at only after the finished test, so a transfer that has just completed is not lost to
    // a cancel.
    if (auto err = ctx.Err(); !err) {
      ctxErr = err.error();
      break;
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPollInterval);
    if (auto deadline = ctx.Deadline()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      // The cast rounds down, so the added millisecond avoids spinning on zero waits just before
      // the deadline. With 20 ms left it waits 21, with 5 s left the usual 50, and after the
      // deadline 0.
      wait = std::clamp(left + std::chrono::milliseconds(1), std::chrono::milliseconds(0), wait);
    }
    curl.MultiPoll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }

  CURLcode code = CURLE_OK;
  bool finished = false;
  int queued = 0;
  // Stays without a result when the loop ended on a cancel or a libcurl error, which leaves
  // finished false.
  while (CURLMsg* msg = curl.MultiInfoRead(multi.get(), &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
      code = msg->data.result;
      finished = true;
    }
  }
  curl.MultiRemoveHandle(multi.get(), e);

  Response resp;
  resp.Status = t.status;
  resp.ContentLength = t.contentLength;
  auto fail = [&](Error err) -> Result<Response> {
    if (t.headersDone) return Fail(bodyError(std::move(err)));
    return Fail(std::move(err));
  };

  // Comes first because libcurl's code for this stop is just a write error.
  if (t.redirectRefused) return Fail(Error(opt.RedirectError, &kRedirectRefused));
  // An ended context does not discard an outcome that was already settled, whether a full body,
  // one cut at the limit or a stop after the headers.
  if (ctxErr && !(finished && (code == CURLE_OK || t.limitReached || t.stoppedAfterHeaders))) {
    return fail(Error(Str("https request stopped: ", ctxErr->message()), *ctxErr));
  }
  if (!finished) return fail(Error("https request failed: transfer did not finish"));
  // A body nobody wanted is a success with status and declared length only.
  if (t.stoppedAfterHeaders) return resp;
  // libcurl refuses a negative or malformed Content-Length on its own, before
  // the field reaches headerField; the response then has an unusable declared
  // length like any other, and its body is never taken.
  if (!t.headersDone && t.status != 0 && code == CURLE_WEIRD_SERVER_REPLY &&
      std::string_view(errbuf).starts_with("Invalid Content-Length")) {
    resp.ContentLength = kUnusableLength;
    return resp;
  }
  // A write error counts as success only when the read limit caused it; the body then holds
  // exactly ReadLimit bytes.
  if (code == CURLE_OK || (t.limitReached && code == CURLE_WRITE_ERROR)) {
    resp.BodyRead = t.headersDone;
    resp.Body = std::move(t.body);
    return resp;
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    // Carries the same mark as an expired deadline, so callers need not tell libcurl's own timeout
    // from the context's. After the headers, fail wraps it as a body error.
    return fail(Error("https request timed out", &kDeadlineExceeded));
  }
  std::string detail =
      errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl.EasyStrerror(code));
  return fail(Error(Str("https request failed: ", detail)));
}

}  // namespace tolvo::net
