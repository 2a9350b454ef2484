// ZimbraServer: a scripted Zimbra mailbox over real TLS on 127.0.0.1.
//
// It answers AuthRequest, SearchRequest, GetMsgRequest and the attachment
// download the way a Zimbra server does, and it checks every request it
// receives (well-formed SOAP 1.2, Content-Type, the escaped user and
// password, the auth token, types and limit 40, read="0", the download's
// query order and cookie). A failed check is answered with HTTP 400 and
// recorded in Violations(), which a test expects to be empty.
//
// Misbehaviour on demand: SetOverride for one kind of request lets a test
// answer anything (a status, a redirect, an oversize or faulty body, a
// slow answer); SetIgnoreSearchLimit sends more messages than asked for;
// MessageSpec::ReplyID answers a message with another id.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "https_server.h"

namespace tolvo::testsupport {

struct MimeSpec {
  std::string Part;
  std::string ContentType;
  std::string Filename;
  std::optional<std::string> Size;  // the "s" attribute, written as given
  std::vector<MimeSpec> Children;
};

struct AddressSpec {
  std::string Type;  // "f", "t", ...
  std::string Address;
};

struct MessageSpec {
  std::string ID;
  std::string Subject;
  std::string Date;
  std::vector<AddressSpec> From;
  std::vector<MimeSpec> Parts;
  std::optional<std::string> ReplyID;  // the id the response carries, when not ID
};

// The text of every fault this server sends; tests check it never reaches
// an error message.
inline constexpr const char* kServerSecretText = "zimbra-internal-detail-7f3a";

class ZimbraServer {
 public:
  enum class Kind { Auth, Search, GetMsg, Download };
  struct Call {
    Kind kind;
    std::string MessageID;  // GetMsg and Download
    const httplib::Request& Request;
  };
  // Returns true when it has answered the request itself.
  using Override = std::function<bool(const Call&, httplib::Response&)>;

  ZimbraServer(std::string user, std::string password);
  ~ZimbraServer();

  HttpsServer& Https() { return https_; }
  std::string BaseURL() const { return https_.BaseURL(); }
  const std::string& CAFile() const { return https_.CAFile(); }

  // The mailbox script. Messages keep the order they were added in.
  void AddMessage(const std::string& folder, MessageSpec message);
  void SetAttachment(const std::string& id, const std::string& part, std::string bytes);
  void SetToken(std::string token);
  std::string Token() const;

  void SetOverride(Kind kind, Override fn);
  void SetIgnoreSearchLimit(bool ignore);

  std::vector<std::string> Violations() const;
  int Count(Kind kind) const;

  // A SOAP 1.2 response envelope around `body` (no fault).
  static std::string Envelope(const std::string& body);
  // Attribute-value and text escaping for responses.
  static std::string Escape(const std::string& s);
  // The GetMsgResponse document of one message, as this server writes it.
  static std::string MessageResponse(const MessageSpec& m);

 private:
  void soap(const httplib::Request& req, httplib::Response& res);
  void download(const httplib::Request& req, httplib::Response& res);
  void violation(httplib::Response& res, const std::string& what);
  void fault(httplib::Response& res, const std::string& code);
  std::optional<Override> overrideFor(Kind kind);

  HttpsServer https_;
  std::string user_, password_, token_;

  mutable std::mutex mu_;
  std::vector<std::pair<std::string, MessageSpec>> messages_;  // folder, message
  std::map<std::pair<std::string, std::string>, std::string> attachments_;
  std::map<Kind, Override> overrides_;
  bool ignoreLimit_ = false;
  std::vector<std::string> violations_;
  std::map<Kind, int> counts_;
};

}  // namespace tolvo::testsupport
