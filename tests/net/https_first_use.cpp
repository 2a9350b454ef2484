// A program for the client's tests: whether this process has libcurl mapped
// before and after its first URL check and request, and what they gave.
//
//   https_first_use URL [CA-FILE]
//
// prints four lines:
//   libcurl before: yes|no
//   url: ok|<error>[ (unavailable)]
//   get: <status> <body>|<error>[ (unavailable)]
//   libcurl after: yes|no
#include <fstream>
#include <iostream>
#include <string>

#include "base/context.h"
#include "net/client.h"
#include "net/url.h"

namespace {

bool curlMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/libcurl") != std::string::npos) return true;
  }
  return false;
}

std::string describe(const tolvo::Error& err) {
  return err.message() + (tolvo::Is(err, tolvo::net::kUnavailable) ? " (unavailable)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: https_first_use URL [CA-FILE]\n";
    return 2;
  }
  std::cout << "libcurl before: " << (curlMapped() ? "yes" : "no") << "\n";
  auto url = tolvo::net::URL::Parse(argv[1]);
  std::cout << "url: " << (url ? std::string("ok") : describe(url.error())) << "\n";
  tolvo::net::ClientOptions options;
  if (argc == 3) options.ExtraCAFile = argv[2];
  auto client = tolvo::net::Client::New(options);
  if (!client) {
    std::cerr << client.error().message() << "\n";
    return 1;
  }
  auto got = client->Get(tolvo::Context::Background(), argv[1], 1024);
  std::cout << "get: "
            << (got ? std::to_string(got->Status) + " " + got->Body : describe(got.error()))
            << "\n";
  std::cout << "libcurl after: " << (curlMapped() ? "yes" : "no") << "\n";
  return 0;
}
