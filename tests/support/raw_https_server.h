// RawHttpsServer: a TLS server on 127.0.0.1 that answers every request with
// the same bytes exactly as given, status line and headers included. It is
// for responses no well-behaved server library would write (malformed or
// repeated headers); everything else uses HttpsServer.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace tolvo::testsupport {

class RawHttpsServer {
 public:
  // `response` is sent as is after each request's header block has arrived;
  // the connection is then closed.
  explicit RawHttpsServer(std::string response);
  ~RawHttpsServer();
  RawHttpsServer(const RawHttpsServer&) = delete;
  RawHttpsServer& operator=(const RawHttpsServer&) = delete;

  // "https://127.0.0.1:<port>"
  std::string BaseURL() const;
  // The test CA certificate as a PEM file.
  const std::string& CAFile() const { return caFile_; }

 private:
  void serve();

  std::string response_;
  std::string dir_, caFile_;
  int listener_ = -1;
  int port_ = 0;
  void* ctx_ = nullptr;  // SSL_CTX
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tolvo::testsupport
