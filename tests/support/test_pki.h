// A throw-away certificate authority and server certificate, made in memory
// with OpenSSL when a test starts, so no key material lives in the tree.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvo::testsupport {

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct PKeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyDeleter>;

struct KeyAndCert {
  PKeyPtr Key;
  X509Ptr Cert;
  std::string CertPEM;
};

// MakeCA: a self-signed CA certificate (P-256) valid for one day.
KeyAndCert MakeCA(const std::string& commonName = "Tolvo Test CA");

// MakeServerCert: a server certificate issued by `ca` for the subject
// alternative names given in OpenSSL's form ("IP:127.0.0.1", "DNS:localhost").
KeyAndCert MakeServerCert(const KeyAndCert& ca, const std::vector<std::string>& altNames);

}  // namespace tolvo::testsupport
