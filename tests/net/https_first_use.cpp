// A program for the client's tests: whether this process has libcurl and
// libssl mapped before and after its first URL check and request, and what
// they gave.
//
//   https_first_use URL [CA-FILE]
//
// prints four lines:
//   before: libcurl yes|no, libssl yes|no
//   url: ok|<error>[ (unavailable)]
//   get: <status> <body>|<error>[ (unavailable)]
//   after: libcurl yes|no, libssl yes|no
#include <fstream>
#include <iostream>
#include <string>

#include "base/context.h"
#include "net/client.h"
#include "net/url.h"

namespace {

bool mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/" + name + ".so") != std::string::npos) return true;
  }
  return false;
}

std::string libraries() {
  return std::string("libcurl ") + (mapped("libcurl") ? "yes" : "no") + ", libssl " +
         (mapped("libssl") ? "yes" : "no");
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
  std::cout << "before: " << libraries() << "\n";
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
  std::cout << "after: " << libraries() << "\n";
  return 0;
}
