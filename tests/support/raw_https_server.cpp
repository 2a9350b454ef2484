/*
 * Serves one fixed byte string over TLS on the loopback address, whatever the client asks. The
 * constructor makes the certificates, the TLS context and the listening socket, then starts a
 * thread in which serve takes connections one at a time. The destructor sets stopping_ and joins
 * that thread before it releases what the thread uses.
 */
#include "raw_https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "test_pki.h"

namespace tolvo::testsupport {

RawHttpsServer::RawHttpsServer(std::string response) : response_(std::move(response)) {
  signal(SIGPIPE, SIG_IGN);
  std::string tmpl = (std::filesystem::temp_directory_path() / "tolvo-raw-https-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("raw https server: mkdtemp");
  dir_ = tmpl;
  KeyAndCert ca = MakeCA();
  KeyAndCert srv = MakeServerCert(ca, {"IP:127.0.0.1", "DNS:localhost"});
  caFile_ = dir_ + "/ca.pem";
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // client can load it.
  std::ofstream(caFile_, std::ios::binary) << ca.CertPEM;

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr || SSL_CTX_use_certificate(ctx, srv.Cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, srv.Key.get()) != 1) {
    throw std::runtime_error("raw https server: TLS setup");
  }
  ctx_ = ctx;

  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in addr lets the system pick a free port, which getsockname then writes back into addr.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("raw https server: bind");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, since serve uses ctx_ and listener_ at once.
  thread_ = std::thread([this] { serve(); });
}

RawHttpsServer::~RawHttpsServer() {
  stopping_ = true;
  thread_.join();
  close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string RawHttpsServer::BaseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }

void RawHttpsServer::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms limit lets an idle loop notice stopping_ soon.
    if (poll(&p, 1, 50) <= 0) continue;
    int conn = accept(listener_, nullptr, nullptr);
    if (conn < 0) continue;
    // A stuck client must not hold the server: every read waits at most 5 s.
    timeval tv{5, 0};
    setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, conn);
    // The receive limit is already set, so it covers the handshake too.
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        int n = SSL_read(ssl, buf, sizeof buf);
        // A timeout or hang-up ends the reading, but the response is still attempted.
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      SSL_write(ssl, response_.data(), static_cast<int>(response_.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    close(conn);
  }
}

}  // namespace tolvo::testsupport
