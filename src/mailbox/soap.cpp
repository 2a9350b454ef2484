/*
 * Turns three mail operations into SOAP posts against one validated HTTPS origin and their answers
 * into plain values. A login yields a token, which the caller passes into the search and message
 * calls that follow. Each operation builds its body, wraps it with envelope, sends it through
 * postSOAP and hands the returned text to a decoder from records. The base must have passed
 * validateBaseURL and the folder validateFolder beforehand, since the request functions do not
 * check them again. Failures after sending are reported in fixed phrases, never in the server's
 * words.
 */
#include "mailbox/soap.h"

#include <chrono>

#include "base/strings.h"
#include "mailbox/mailbox.h"
#include "mailbox/patterns.h"

namespace tolvo::mailbox {

namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr std::string_view kSOAPNamespace = "http://www.w3.org/2003/05/soap-envelope";
constexpr std::string_view kSOAPContentType = "application/soap+xml; charset=utf-8";

bool isContextError(const Error& err) { return Is(err, kCanceled) || Is(err, kDeadlineExceeded); }

// A plain text scan, so it also works on a body that is not well-formed. The first search finds a
// start tag with attributes, the second a tag of another prefix, such as "</env:Fault>".
bool hasFaultMarker(std::string_view body) {
  return body.find("<soap:Fault") != std::string_view::npos ||
         body.find(":Fault>") != std::string_view::npos;
}

// A refused login is the one fault a clerk can act on. Servers send it with
// status 500, some with 400 or 200; it is recognised by the fault's code
// element alone (Zimbra's "account.AUTH_FAILED"), and the fault's own text
// is still never shown.
bool isCredentialsFault(int status, std::string_view body) {
  if (status != 200 && status != 400 && status != 500) return false;
  // postSOAP may hold one byte more than the bound; such a body is not searched and falls through
  // to the status and size checks there.
  if (static_cast<int64_t>(body.size()) > kMaxSOAPResponseBytes) return false;
  return hasFaultMarker(body) && body.find(">account.AUTH_FAILED</") != std::string_view::npos;
}

}  // namespace

// Accepts only scheme, host and optional port: a path of "" or "/" passes, "/zimbra" does not.
// soapEndpoint relies on this when it appends its fixed path.
Result<net::URL> validateBaseURL(std::string_view origin) {
  auto u = net::URL::Parse(origin);
  // Only kUnavailable keeps its own error; every other parse failure gets the same fixed text.
  if (!u) return Fail(Is(u.error(), net::kUnavailable) ? u.error() : Error("invalid base URL"));
  if (u->Scheme() != "https") return Fail("base URL must use https");
  if (u->Host().empty() || u->Hostname().empty()) return Fail("base URL must include a host");
  if ((u->Path() != "" && u->Path() != "/") || u->HasEscapedPath() || u->IsOpaque()) {
    return Fail("use the HTTPS origin only, without a path");
  }
  if (u->HasUserInfo()) return Fail("base URL must not include userinfo");
  if (u->HasQuery()) return Fail("base URL must not include a query");
  if (u->HasFragment()) return Fail("base URL must not include a fragment");
  return u;
}

Status validateFolder(std::string_view folder) {
  // The pattern allows dots, so "a..b" matches it and is refused only by the second test. The
  // quote and markup characters already lie outside the pattern; the third test would still stop
  // them if the pattern were widened.
  if (!matchFolder(folder) || folder.find("..") != std::string_view::npos ||
      folder.find_first_of("\"'<>&\\") != std::string_view::npos) {
    return Fail("invalid folder name");
  }
  return OK();
}

std::string joinBasePath(const net::URL& base, std::string_view suffix) {
  // Both "" and "/" end up empty here, so the suffix follows the host without a double slash.
  std::string_view path = base.Path();
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return Str(path, suffix);
}

std::string soapEndpoint(const net::URL& base) {
  auto u = base.WithPath(joinBasePath(base, "/service/soap"));
  // The base passed validateBaseURL, so the fixed path always fits; the
  // fallback keeps the function total.
  return u ? u->String()
           : Str(base.Scheme(), "://", base.Host(),
                 base.Port().empty() ? "" : Str(":", base.Port()), "/service/soap");
}

// Both arguments go in as finished XML, so values inside them must already be escaped. An empty
// header is valid and gives an empty Header element, as the login uses.
std::string envelope(std::string_view header, std::string_view body) {
  return Str("<soap:Envelope xmlns:soap=\"", kSOAPNamespace, "\"><soap:Header>", header,
             "</soap:Header><soap:Body>", body, "</soap:Body></soap:Envelope>");
}

std::string authHeader(std::string_view token) {
  return Str("<context xmlns=\"urn:zimbra\"><authToken>", xmlEscape(token),
             "</authToken></context>");
}

Result<std::string> postSOAP(const Context& ctx, const net::Client& client, const net::URL& base,
                             std::string_view document) {
  Context postCtx = ctx.WithTimeout(kRequestTimeout);
  net::Request req;
  req.Method = "POST";
  req.URL = soapEndpoint(base);
  req.Headers.push_back({"Content-Type", std::string(kSOAPContentType)});
  req.Body = std::string(document);
  // The extra byte tells a full body from an oversized one: 4194304 bytes pass, while 4194305 are
  // read and then refused below. The client returns a body cut at ReadLimit as a success, so the
  // size check here is what rejects it.
  req.ReadLimit = kMaxSOAPResponseBytes + 1;
  // Error statuses that may carry a refused-login fault are read too (within
  // the same bound); any other error body is never needed.
  req.WantBody = [](const net::ResponseHead& h) {
    return h.Status == 200 || h.Status == 400 || h.Status == 500;
  };
  auto resp = client.Do(postCtx, req);
  postCtx.Cancel();
  if (!resp) {
    const Error& err = resp.error();
    if (Is(err, net::kInvalidRequest)) return Fail("could not create SOAP request");
    // Tested before the context errors because the client tags any failure after the headers as
    // kBodyRead, timeouts included.
    if (Is(err, net::kBodyRead)) return Fail("could not read SOAP response");
    if (isContextError(err)) return Fail("SOAP request timed out or was canceled");
    return Fail("SOAP request failed");
  }
  // Must come before the status check, or a refused login sent with status 400 or 500 would be
  // reported as a bare HTTP error.
  if (isCredentialsFault(resp->Status, resp->Body)) return Fail(std::string(kCredentialsRefused));
  if (resp->Status != 200) return Fail(Str("SOAP request returned HTTP ", resp->Status));
  if (static_cast<int64_t>(resp->Body.size()) > kMaxSOAPResponseBytes) {
    return Fail("SOAP response exceeds size limit");
  }
  const std::string& body = resp->Body;
  // With status 200 and the size settled, a fault marker still means the server refused the
  // request.
  if (hasFaultMarker(body)) {
    return Fail("SOAP request was rejected");
  }
  return std::move(resp->Body);
}

Result<std::string> authenticate(const Context& ctx, const net::Client& client,
                                 const net::URL& base, std::string_view user,
                                 std::string_view password) {
  if (user.empty() || password.empty()) return Fail("user and password are required");
  std::string body =
      Str("<AuthRequest xmlns=\"urn:zimbraAccount\"><account by=\"name\">", xmlEscape(user),
          "</account><password>", xmlEscape(password), "</password></AuthRequest>");
  auto resp = postSOAP(ctx, client, base, envelope("", body));
  if (!resp) return Fail(resp.error());
  auto token = decodeAuthToken(*resp);
  // A response without the token element decodes to an empty string, not an error, so emptiness
  // has to be tested too.
  if (!token || token->empty()) return Fail("authentication failed");
  return std::move(*token);
}

Result<std::vector<std::string>> search(const Context& ctx, const net::Client& client,
                                        const net::URL& base, std::string_view token,
                                        std::string_view folder) {
  // The folder stands inside a quoted search term, which a quote in its name would end early.
  // Escaping the whole query later makes it valid XML but leaves the query's meaning unchanged.
  std::string query = Str("in:\"", folder, "\" has:attachment");
  std::string body = Str("<SearchRequest xmlns=\"urn:zimbraMail\" types=\"message\" limit=\"",
                         kSearchLimit, "\"><query>", xmlEscape(query), "</query></SearchRequest>");
  auto resp = postSOAP(ctx, client, base, envelope(authHeader(token), body));
  if (!resp) return Fail(resp.error());
  auto found = decodeSearch(*resp);
  if (!found) return Fail("could not parse search response");
  // The limit sent in the request is checked again on the answer, so a server that ignores it
  // cannot grow the result.
  if (found->size() > static_cast<size_t>(kSearchLimit)) {
    return Fail("search response exceeds message limit");
  }
  std::vector<std::string> ids;
  ids.reserve(found->size());
  for (auto& m : *found) {
    // One bad ID fails the whole search. A missing id attribute decodes as empty and fails too,
    // because the pattern needs at least one character.
    if (!matchMessageID(m.ID)) return Fail("search response contained an invalid message ID");
    ids.push_back(std::move(m.ID));
  }
  return ids;
}

Result<message> getMessage(const Context& ctx, const net::Client& client, const net::URL& base,
                           std::string_view token, std::string_view id) {
  std::string body = Str("<GetMsgRequest xmlns=\"urn:zimbraMail\"><m id=\"", xmlEscape(id),
                         "\" read=\"0\"/></GetMsgRequest>");
  auto resp = postSOAP(ctx, client, base, envelope(authHeader(token), body));
  if (!resp) return Fail(resp.error());
  auto msg = decodeMessage(*resp);
  if (!msg) return Fail("could not parse message response");
  // Also catches a response with no message element, whose ID stays empty and so differs from a
  // non-empty request.
  if (msg->ID != id) return Fail("message response did not match the requested message");
  return std::move(*msg);
}

}  // namespace tolvo::mailbox
