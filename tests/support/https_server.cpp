#include "https_server.h"

#include <openssl/ssl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "test_pki.h"

namespace tolvo::testsupport {

HttpsServer::HttpsServer() : HttpsServer(Options{}) {}

HttpsServer::HttpsServer(Options options) {
  // A client that hangs up mid-answer must not end the test process.
  signal(SIGPIPE, SIG_IGN);

  std::string tmpl = (std::filesystem::temp_directory_path() / "tolvo-https-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("https server: mkdtemp");
  dir_ = tmpl;

  KeyAndCert ca = MakeCA();
  KeyAndCert srv = MakeServerCert(ca, options.AltNames);
  caPEM_ = ca.CertPEM;
  caFile_ = dir_ + "/ca.pem";
  {
    std::ofstream out(caFile_, std::ios::binary);
    out << caPEM_;
  }

  // The callback runs inside the constructor, so the raw pointers stay valid.
  X509* cert = srv.Cert.get();
  EVP_PKEY* key = srv.Key.get();
  int maxTLS = options.MaxTLSVersion;
  server_ = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
    if (maxTLS != 0) {
      SSL_CTX_set_security_level(&ctx, 0);
      SSL_CTX_set_min_proto_version(&ctx, TLS1_VERSION);
      SSL_CTX_set_max_proto_version(&ctx, maxTLS);
    }
    return SSL_CTX_use_certificate(&ctx, cert) == 1 && SSL_CTX_use_PrivateKey(&ctx, key) == 1 &&
           SSL_CTX_check_private_key(&ctx) == 1;
  });
  if (!server_->is_valid()) throw std::runtime_error("https server: TLS setup");
  server_->set_keep_alive_max_count(1);
  // The library's 5 s read and write limits also bound the TLS handshake: a
  // sanitizer build with many client threads on a busy machine can take
  // longer than that, and the server then drops connections the client is
  // still setting up. The clients' own limits are what the tests look at.
  server_->set_read_timeout(30, 0);
  server_->set_write_timeout(30, 0);
  server_->set_payload_max_length(64u << 20);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    dispatch(req, res);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);

  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("https server: bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket already listens, so clients may connect at once; waiting for
  // the accept loop only makes a later stop() reliable. The wait is bounded
  // so a server that cannot start fails the test instead of hanging it.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > until) {
      server_->stop();
      thread_.join();
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      throw std::runtime_error("https server: did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HttpsServer::~HttpsServer() {
  Stop();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void HttpsServer::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stopCV_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  // Destroying the server joins its worker threads, so no handler runs after this.
  server_.reset();
}

void HttpsServer::Handle(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mu_);
  routes_[{method, path}] = std::move(handler);
}

void HttpsServer::HandleAll(Handler handler) {
  std::lock_guard lock(mu_);
  fallback_ = std::move(handler);
}

void HttpsServer::ServeFile(const std::string& path, std::string body,
                            const std::string& contentType) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  Handle("GET", path, [shared, contentType](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content(*shared, contentType.c_str());
  });
}

std::string HttpsServer::BaseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> HttpsServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

size_t HttpsServer::RequestCount(const std::string& path) const {
  std::lock_guard lock(mu_);
  size_t n = 0;
  for (const auto& r : requests_) n += r.Path == path ? 1 : 0;
  return n;
}

void HttpsServer::ClearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

bool HttpsServer::SleepOrStop(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return !stopCV_.wait_for(lock, d, [this] { return stopping_; });
}

void HttpsServer::dispatch(const httplib::Request& req, httplib::Response& res) {
  Handler h;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(RecordedRequest{req.method, req.path, req.target, req.headers, req.body});
    auto it = routes_.find({req.method, req.path});
    if (it != routes_.end()) {
      h = it->second;
    } else {
      h = fallback_;
    }
  }
  if (!h) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  h(req, res);
}

}  // namespace tolvo::testsupport
