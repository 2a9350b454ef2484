// HttpsServer: a real TLS server on 127.0.0.1 for tests, with a test CA made
// at start-up. Tests add routes (or one handler for everything) and point a
// client at BaseURL() with CAFile() as its extra trusted CA.
//
//   tolvo::testsupport::HttpsServer srv;
//   srv.ServeFile("/feed/manifest.json", bytes);
//   srv.Handle("GET", "/slow", [&](const httplib::Request&, httplib::Response& res) {
//     srv.SleepOrStop(std::chrono::seconds(5));
//     res.set_content("late", "text/plain");
//   });
//   auto client = tolvo::net::Client::New({.ExtraCAFile = srv.CAFile()});
//   client->Get(ctx, srv.BaseURL() + "/feed/manifest.json", 8193);
#pragma once

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvo::testsupport {

// One request as the server received it.
struct RecordedRequest {
  std::string Method;
  std::string Path;
  std::string Target;  // path and raw query, as sent
  httplib::Headers Headers;
  std::string Body;
};

class HttpsServer {
 public:
  struct Options {
    // Subject alternative names of the server certificate.
    std::vector<std::string> AltNames{"IP:127.0.0.1", "DNS:localhost"};
    // When set (for example TLS1_1_VERSION), the highest TLS version offered.
    int MaxTLSVersion = 0;
  };
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  HttpsServer();
  explicit HttpsServer(Options options);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Handle answers `method` ("GET", "POST") on exactly `path`; a later route
  // for the same method and path replaces the earlier one. Routes may be
  // changed while the server runs.
  void Handle(const std::string& method, const std::string& path, Handler handler);
  // HandleAll answers every request no route matches (default: 404).
  void HandleAll(Handler handler);
  // ServeFile answers GET `path` with `body` and a declared length.
  void ServeFile(const std::string& path, std::string body,
                 const std::string& contentType = "application/octet-stream");

  // "https://127.0.0.1:<port>"
  std::string BaseURL() const;
  int Port() const { return port_; }
  // The test CA certificate as a PEM file in the server's own temporary folder.
  const std::string& CAFile() const { return caFile_; }
  const std::string& CAPEM() const { return caPEM_; }

  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount(const std::string& path) const;
  void ClearRequests();

  // Stop ends serving and waits for handlers in progress; idempotent. An
  // owner whose handlers use its own members calls it before they go away.
  void Stop();

  // SleepOrStop waits up to `d` and returns early (false) once the server is
  // stopping, so a slow handler never holds up the end of a test.
  bool SleepOrStop(std::chrono::milliseconds d);

 private:
  void dispatch(const httplib::Request& req, httplib::Response& res);

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::string dir_, caFile_, caPEM_;

  mutable std::mutex mu_;
  std::condition_variable stopCV_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  Handler fallback_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace tolvo::testsupport
