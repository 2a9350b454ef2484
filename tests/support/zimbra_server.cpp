/*
 * Plays a mailbox server for tests, answering SOAP posts and attachment downloads from a script
 * held in memory. A SOAP body is parsed into a Node tree, checked, and dispatched on the name of
 * its single body element; a download is checked against its exact target and cookie. Once the
 * kind of request is known, it is counted and an override may answer in place of the normal path.
 * The script, counters and violations are shared between the test and the handlers under mu_,
 * which is not recursive, so no helper that locks it may be called while it is held.
 */
#include "zimbra_server.h"

#include <expat.h>

#include <memory>
#include <sstream>

namespace tolvo::testsupport {

namespace {

constexpr const char* kSOAP12 = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kContentType = "application/soap+xml; charset=utf-8";

// A small element tree of a request, names split into namespace and local.
struct Node {
  std::string NS, Local;
  std::map<std::string, std::string> Attrs;
  std::string Text;
  std::vector<std::unique_ptr<Node>> Children;

  // Finds the first direct child by local name and ignores its namespace, so callers that care
  // must compare NS themselves. The pointer belongs to the tree and dies with it.
  const Node* child(const std::string& local) const {
    for (const auto& c : Children) {
      if (c->Local == local) return c.get();
    }
    return nullptr;
  }
  // A missing attribute and an empty one both give an empty string; hasAttr tells them apart.
  std::string attr(const std::string& name) const {
    auto it = Attrs.find(name);
    return it == Attrs.end() ? std::string() : it->second;
  }
  bool hasAttr(const std::string& name) const { return Attrs.count(name) != 0; }
};

// Expat joins namespace URI and local name with the separator given to XML_ParserCreateNS.
// "urn:zimbra", \x01, "context" splits into those two names; a name without a namespace has no
// separator and leaves ns empty.
void splitName(const char* name, std::string& ns, std::string& local) {
  std::string s(name);
  size_t sep = s.find('\x01');
  if (sep == std::string::npos) {
    ns.clear();
    local = s;
  } else {
    ns = s.substr(0, sep);
    local = s.substr(sep + 1);
  }
}

// root owns the whole tree, while stack only borrows the elements still open, innermost last. The
// borrowed pointers stay valid when Children grows, because each Node has its own heap allocation.
struct TreeBuilder {
  std::unique_ptr<Node> root;
  std::vector<Node*> stack;
};

// Returns null for anything Expat rejects, including an empty body. The handlers push a node at
// its start tag and pop it at its end tag, so the top of the stack is the parent of whatever comes
// next.
std::unique_ptr<Node> parseXML(const std::string& text) {
  TreeBuilder b;
  XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
  XML_SetUserData(p, &b);
  XML_SetElementHandler(
      p,
      [](void* u, const XML_Char* name, const XML_Char** atts) {
        auto* b = static_cast<TreeBuilder*>(u);
        auto n = std::make_unique<Node>();
        splitName(name, n->NS, n->Local);
        for (int i = 0; atts[i] != nullptr; i += 2) {
          std::string ns, local;
          splitName(atts[i], ns, local);
          // Attributes are keyed by local name alone, so of two that differ only in namespace the
          // later one stays.
          n->Attrs[local] = atts[i + 1];
        }
        // The plain pointer has to be taken before n is moved into the tree.
        Node* raw = n.get();
        if (b->stack.empty()) {
          b->root = std::move(n);
        } else {
          b->stack.back()->Children.push_back(std::move(n));
        }
        b->stack.push_back(raw);
      },
      [](void* u, const XML_Char*) { static_cast<TreeBuilder*>(u)->stack.pop_back(); });
  XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* s, int len) {
    auto* b = static_cast<TreeBuilder*>(u);
    // Expat may deliver one run of text in several pieces, so they are appended. Text around child
    // elements ends up in the same string.
    if (!b->stack.empty()) b->stack.back()->Text.append(s, static_cast<size_t>(len));
  });
  // XML_TRUE marks this as the final chunk, which makes a truncated document an error.
  bool ok = XML_Parse(p, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(p);
  if (!ok) return nullptr;
  return std::move(b.root);
}

// Writes a part and, by recursion, its children nested inside it. The part attribute is written
// even when empty, while ct and filename are left out. Size is optional, so an empty string still
// gives s="" and only an unset one drops the attribute.
std::string mimeXML(const MimeSpec& p) {
  std::string out = "<mp part=\"" + ZimbraServer::Escape(p.Part) + "\"";
  if (!p.ContentType.empty()) out += " ct=\"" + ZimbraServer::Escape(p.ContentType) + "\"";
  if (!p.Filename.empty()) out += " filename=\"" + ZimbraServer::Escape(p.Filename) + "\"";
  if (p.Size) out += " s=\"" + ZimbraServer::Escape(*p.Size) + "\"";
  out += ">";
  for (const auto& c : p.Children) out += mimeXML(c);
  out += "</mp>";
  return out;
}

}  // namespace

// The initial token contains &, < and >, so it travels escaped in the AuthResponse, and a client
// that skips unescaping fails the later token checks.
ZimbraServer::ZimbraServer(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)), token_("0_a1b2&c3<d4>") {
  https_.Handle("POST", "/service/soap",
                [this](const httplib::Request& req, httplib::Response& res) { soap(req, res); });
  https_.Handle(
      "GET", "/service/home/~/",
      [this](const httplib::Request& req, httplib::Response& res) { download(req, res); });
}

ZimbraServer::~ZimbraServer() {
  // Handlers read the script below; they must be done before it goes.
  https_.Stop();
}

void ZimbraServer::AddMessage(const std::string& folder, MessageSpec message) {
  std::lock_guard lock(mu_);
  messages_.emplace_back(folder, std::move(message));
}

void ZimbraServer::SetAttachment(const std::string& id, const std::string& part,
                                 std::string bytes) {
  std::lock_guard lock(mu_);
  attachments_[{id, part}] = std::move(bytes);
}

void ZimbraServer::SetToken(std::string token) {
  std::lock_guard lock(mu_);
  token_ = std::move(token);
}

std::string ZimbraServer::Token() const {
  std::lock_guard lock(mu_);
  return token_;
}

// An empty function removes the override and brings back the normal answer.
void ZimbraServer::SetOverride(Kind kind, Override fn) {
  std::lock_guard lock(mu_);
  if (fn) {
    overrides_[kind] = std::move(fn);
  } else {
    overrides_.erase(kind);
  }
}

void ZimbraServer::SetIgnoreSearchLimit(bool ignore) {
  std::lock_guard lock(mu_);
  ignoreLimit_ = ignore;
}

std::vector<std::string> ZimbraServer::Violations() const {
  std::lock_guard lock(mu_);
  return violations_;
}

int ZimbraServer::Count(Kind kind) const {
  std::lock_guard lock(mu_);
  auto it = counts_.find(kind);
  return it == counts_.end() ? 0 : it->second;
}

// Works in a single pass, so the & of an entity just written is not escaped again: a&"b becomes
// a&amp;&quot;b.
std::string ZimbraServer::Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ZimbraServer::Envelope(const std::string& body) {
  return std::string("<soap:Envelope xmlns:soap=\"") + kSOAP12 +
         "\"><soap:Header><context xmlns=\"urn:zimbra\"/></soap:Header><soap:Body>" + body +
         "</soap:Body></soap:Envelope>";
}

std::string ZimbraServer::MessageResponse(const MessageSpec& m) {
  std::string out = "<GetMsgResponse xmlns=\"urn:zimbraMail\"><m id=\"" +
                    Escape(m.ReplyID.value_or(m.ID)) + "\" d=\"" + Escape(m.Date) + "\">";
  for (const auto& e : m.From) {
    out += "<e a=\"" + Escape(e.Address) + "\" t=\"" + Escape(e.Type) + "\"/>";
  }
  out += "<su>" + Escape(m.Subject) + "</su>";
  for (const auto& p : m.Parts) out += mimeXML(p);
  out += "</m></GetMsgResponse>";
  return Envelope(out);
}

// The caller must not hold mu_, as this locks it to record the text. The same text is the body of
// the 400 answer.
void ZimbraServer::violation(httplib::Response& res, const std::string& what) {
  {
    std::lock_guard lock(mu_);
    violations_.push_back(what);
  }
  res.status = 400;
  res.set_content(what, "text/plain");
}

void ZimbraServer::fault(httplib::Response& res, const std::string& code) {
  // Zimbra reports faults with HTTP 500 and a SOAP fault naming its code.
  res.status = 500;
  res.set_content(Envelope(std::string("<soap:Fault><soap:Code><soap:Value>soap:Sender</soap:Value>"
                                       "</soap:Code><soap:Reason><soap:Text>") +
                           kServerSecretText + " " + code +
                           "</soap:Text></soap:Reason><soap:Detail><Error xmlns=\"urn:zimbra\">"
                           "<Code>" +
                           code + "</Code></Error></soap:Detail></soap:Fault>"),
                  kContentType);
}

// Counts the request even if it is rejected later. The override is copied out under the lock and
// called after its release, so it can call SetToken or Violations on this server without a
// deadlock.
std::optional<ZimbraServer::Override> ZimbraServer::overrideFor(Kind kind) {
  std::lock_guard lock(mu_);
  counts_[kind]++;
  auto it = overrides_.find(kind);
  if (it == overrides_.end()) return std::nullopt;
  return it->second;
}

// Transport and envelope checks come before the dispatch, so they apply even to requests an
// override would answer. The operation's own checks come after the override, which lets a test
// answer a request that would fail them.
void ZimbraServer::soap(const httplib::Request& req, httplib::Response& res) {
  if (req.get_header_value("Content-Type") != kContentType) {
    return violation(res, "content type " + req.get_header_value("Content-Type"));
  }
  if (req.has_header("Cookie")) return violation(res, "cookie sent with a SOAP request");
  auto doc = parseXML(req.body);
  if (!doc) return violation(res, "request is not well-formed XML");
  if (doc->Local != "Envelope" || doc->NS != kSOAP12)
    return violation(res, "not a SOAP 1.2 envelope");
  const Node* header = doc->child("Header");
  const Node* body = doc->child("Body");
  if (header == nullptr || body == nullptr || body->Children.size() != 1) {
    return violation(res, "envelope without header or single body element");
  }
  const Node& op = *body->Children[0];
  // Read once, so the whole request is judged against one token even if an override or the test
  // changes it meanwhile.
  std::string token = Token();

  // On failure this has already written the violation, so callers just return.
  auto checkToken = [&]() -> bool {
    const Node* ctx = header->child("context");
    const Node* tok = ctx ? ctx->child("authToken") : nullptr;
    if (ctx == nullptr || ctx->NS != "urn:zimbra" || tok == nullptr || tok->Text != token) {
      violation(res, "missing or wrong auth token");
      return false;
    }
    return true;
  };

  if (op.Local == "AuthRequest") {
    auto ov = overrideFor(Kind::Auth);
    if (ov && (*ov)(Call{Kind::Auth, "", req}, res)) return;
    const Node* account = op.child("account");
    const Node* password = op.child("password");
    // A login has no token yet, so its SOAP header must be present but without child elements.
    if (op.NS != "urn:zimbraAccount" || account == nullptr || password == nullptr ||
        account->attr("by") != "name" || !header->Children.empty()) {
      return violation(res, "malformed AuthRequest");
    }
    // Wrong credentials are a legitimate request with a failing outcome, so they get a fault and
    // are not recorded as a violation.
    if (account->Text != user_ || password->Text != password_)
      return fault(res, "account.AUTH_FAILED");
    res.status = 200;
    res.set_content(
        Envelope("<AuthResponse xmlns=\"urn:zimbraAccount\"><authToken>" + Escape(token) +
                 "</authToken><lifetime>172800000</lifetime>"
                 "</AuthResponse>"),
        kContentType);
    return;
  }

  if (op.Local == "SearchRequest") {
    auto ov = overrideFor(Kind::Search);
    if (ov && (*ov)(Call{Kind::Search, "", req}, res)) return;
    if (!checkToken()) return;
    const Node* query = op.child("query");
    if (op.NS != "urn:zimbraMail" || op.attr("types") != "message" || op.attr("limit") != "40" ||
        query == nullptr) {
      return violation(res, "malformed SearchRequest");
    }
    const std::string& q = query->Text;
    const std::string prefix = "in:\"", suffix = "\" has:attachment";
    // The prefix has 4 characters and the suffix 16. For in:"Inbox" has:attachment, 25 characters
    // long, the folder is the 5 in between. The length test comes first because a 19-character
    // query could match both ends by sharing one quote, and the subtraction below would wrap
    // around.
    if (q.size() < prefix.size() + suffix.size() || q.compare(0, prefix.size(), prefix) != 0 ||
        q.compare(q.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return violation(res, "unexpected query " + q);
    }
    std::string folder = q.substr(prefix.size(), q.size() - prefix.size() - suffix.size());
    std::string out = "<SearchResponse xmlns=\"urn:zimbraMail\" offset=\"0\" more=\"0\">";
    {
      std::lock_guard lock(mu_);
      size_t n = 0;
      for (const auto& [f, m] : messages_) {
        if (f != folder) continue;
        // n counts only messages of the requested folder, so those in other folders do not use up
        // the limit.
        if (!ignoreLimit_ && n == 40) break;
        out += "<m id=\"" + Escape(m.ID) + "\" d=\"" + Escape(m.Date) + "\"><su>" +
               Escape(m.Subject) + "</su></m>";
        ++n;
      }
    }
    out += "</SearchResponse>";
    res.status = 200;
    res.set_content(Envelope(out), kContentType);
    return;
  }

  if (op.Local == "GetMsgRequest") {
    const Node* m = op.child("m");
    // Taken before the shape checks because the override receives it; it is empty when there is no
    // m element.
    std::string id = m ? m->attr("id") : "";
    auto ov = overrideFor(Kind::GetMsg);
    if (ov && (*ov)(Call{Kind::GetMsg, id, req}, res)) return;
    if (!checkToken()) return;
    if (op.NS != "urn:zimbraMail" || m == nullptr || !m->hasAttr("id")) {
      return violation(res, "malformed GetMsgRequest");
    }
    // A missing read attribute fails here too, since attr then gives an empty string.
    if (m->attr("read") != "0") return violation(res, "GetMsgRequest would mark the message read");
    std::optional<MessageSpec> found;
    {
      std::lock_guard lock(mu_);
      for (const auto& [f, msg] : messages_) {
        // There is no early exit, so the last message added with this id wins. It is copied
        // because the response is built after the lock is released.
        if (msg.ID == id) found = msg;
      }
    }
    if (!found) return fault(res, "mail.NO_SUCH_MSG");
    res.status = 200;
    res.set_content(MessageResponse(*found), kContentType);
    return;
  }
  violation(res, "unknown request " + op.Local);
}

void ZimbraServer::download(const httplib::Request& req, httplib::Response& res) {
  std::string id = req.get_param_value("id");
  std::string part = req.get_param_value("part");
  auto ov = overrideFor(Kind::Download);
  if (ov && (*ov)(Call{Kind::Download, id, req}, res)) return;
  // The raw target is compared, which fixes the parameter order and forbids extra parameters. For
  // id 257 and part 2 it must be /service/home/~/?auth=co&id=257&part=2.
  std::string want = "/service/home/~/?auth=co&id=" + id + "&part=" + part;
  if (req.target != want) return violation(res, "download target " + req.target);
  // The cookie carries the token as it is, without XML escaping, and a second Cookie header is
  // refused even if the first one is right.
  if (req.get_header_value("Cookie") != "ZM_AUTH_TOKEN=" + Token() ||
      req.get_header_value_count("Cookie") != 1) {
    return violation(res, "download without the auth cookie");
  }
  std::string bytes;
  {
    std::lock_guard lock(mu_);
    auto it = attachments_.find({id, part});
    // An unscripted attachment is a plain 404, not a violation, and its body carries the marker
    // text that must not surface in errors.
    if (it == attachments_.end()) {
      res.status = 404;
      res.set_content(std::string("<html>") + kServerSecretText + "</html>", "text/html");
      return;
    }
    bytes = it->second;
  }
  res.status = 200;
  res.set_content(bytes, "application/octet-stream");
}

}  // namespace tolvo::testsupport
