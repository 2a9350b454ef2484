// The SOAP request and response layer under List and Fetch.
//
// Internal to mailbox; declared here for its tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "mailbox/records.h"
#include "net/client.h"
#include "net/url.h"

namespace tolvo::mailbox {

// The response bound of one SOAP post.
inline constexpr int64_t kMaxSOAPResponseBytes = 4 * 1024 * 1024;
// The error of a login the server refused (bad user name or password).
inline constexpr std::string_view kCredentialsRefused =
    "user name or password refused by the server";

Result<net::URL> validateBaseURL(std::string_view origin);
Status validateFolder(std::string_view folder);
std::string xmlEscape(std::string_view text);
std::string soapEndpoint(const net::URL& base);
std::string envelope(std::string_view header, std::string_view body);
std::string authHeader(std::string_view token);

Result<std::string> postSOAP(const Context& ctx, const net::Client& client, const net::URL& base,
                             std::string_view document);
Result<std::string> authenticate(const Context& ctx, const net::Client& client,
                                 const net::URL& base, std::string_view user,
                                 std::string_view password);
Result<std::vector<std::string>> search(const Context& ctx, const net::Client& client,
                                        const net::URL& base, std::string_view token,
                                        std::string_view folder);
Result<message> getMessage(const Context& ctx, const net::Client& client, const net::URL& base,
                           std::string_view token, std::string_view id);

// The base path with trailing "/" removed, followed by `suffix`.
std::string joinBasePath(const net::URL& base, std::string_view suffix);

}  // namespace tolvo::mailbox
