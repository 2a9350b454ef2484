/*
 * Builds the HTTP client and downloads one chosen attachment with it. Fetch checks the address and
 * the selection, logs in, then sends the session token as a cookie on a GET request. The response
 * head is judged before the body is read, and status, size and leading bytes are checked again
 * before the bytes are returned. Transport failures are turned into fixed messages.
 */
#include <chrono>

#include "base/strings.h"
#include "base/utf8.h"
#include "mailbox/attachments.h"
#include "mailbox/mailbox.h"
#include "mailbox/patterns.h"
#include "mailbox/soap.h"
#include "net/url.h"

namespace tolvo::mailbox {

namespace {

constexpr auto kDownloadTimeout = std::chrono::seconds(30);

}  // namespace

Result<net::Client> NewClient(const std::string& extraCAFile) {
  net::ClientOptions opt;
  opt.Timeout = std::chrono::seconds(30);
  opt.RedirectError = "redirects are not allowed";
  opt.ExtraCAFile = extraCAFile;
  return net::Client::New(std::move(opt));
}

Result<std::string> Fetch(const Context& ctx, const net::Client& client, std::string_view server,
                          std::string_view user, std::string_view password,
                          const Attachment& attachment, const Progress& progress) {
  auto base = validateBaseURL(server);
  if (!base) return Fail(base.error());
  // The selection comes back from the caller, so it is tested again here, before a login is spent
  // on it. The name is only checked; the request identifies the attachment by ID and part.
  if (!matchMessageID(attachment.ID)) return Fail("invalid attachment message ID");
  if (!matchPart(attachment.Part)) return Fail("invalid attachment part");
  if (!EqualFoldASCII(fileExtension(attachment.Name), ".xlsx") ||
      attachment.Name.find_first_of("/\\") != std::string::npos) {
    return Fail("selected attachment is not an XLSX file");
  }
  auto token = authenticate(ctx, client, *base, user, password);
  if (!token) return Fail(token.error());

  auto withPath = base->WithPath(joinBasePath(*base, "/service/home/~/"));
  if (!withPath) return Fail("could not create download request");
  auto url = withPath->WithQuery(
      net::FormEncode({{"auth", "co"}, {"id", attachment.ID}, {"part", attachment.Part}}));
  if (!url) return Fail("could not create download request");

  // The 30 seconds start after authentication, so a slow login does not shorten the download's own
  // allowance.
  Context dlCtx = ctx.WithTimeout(kDownloadTimeout);
  net::Request req;
  req.Method = "GET";
  req.URL = url->String();
  req.Headers.push_back({"Cookie", Str("ZM_AUTH_TOKEN=", *token)});
  // One byte beyond the limit lets the size check below tell an oversized body from one that
  // exactly fills the limit.
  req.ReadLimit = kMaxAttachmentBytes + 1;
  // The declared length is judged before a byte of the body is taken.
  int64_t declared = -1;
  req.WantBody = [&declared](const net::ResponseHead& head) {
    declared = head.ContentLength;
    // An unknown length of -1 passes this test, leaving the limit to be enforced on the bytes
    // actually read.
    return head.Status == 200 && head.ContentLength <= kMaxAttachmentBytes;
  };
  if (progress) {
    req.OnBody = [&progress, &declared](int64_t received) { progress(received, declared); };
  }
  auto resp = client.Do(dlCtx, req);
  dlCtx.Cancel();
  if (!resp) {
    const Error& err = resp.error();
    if (Is(err, net::kInvalidRequest)) return Fail("could not create download request");
    if (Is(err, net::kBodyRead)) return Fail("could not read attachment");
    if (Is(err, kCanceled) || Is(err, kDeadlineExceeded)) {
      return Fail("download timed out or was canceled");
    }
    return Fail("download request failed");
  }
  // The callback can only answer yes or no, so the status and declared length are tested again
  // here to give each refusal its own message.
  if (resp->Status != 200) return Fail(Str("download returned HTTP ", resp->Status));
  if (resp->ContentLength > kMaxAttachmentBytes) return Fail("attachment exceeds size limit");
  if (static_cast<int64_t>(resp->Body.size()) > kMaxAttachmentBytes) {
    return Fail("attachment exceeds size limit");
  }
  const std::string& body = resp->Body;
  // XLSX files are ZIP archives, which begin with "PK", so an HTML page sent with status 200 is
  // refused. The size test must come first to keep the indexing in range.
  if (body.size() < 4 || body[0] != 'P' || body[1] != 'K') {
    return Fail("downloaded attachment is not an XLSX file");
  }
  return std::move(resp->Body);
}

}  // namespace tolvo::mailbox
