/*
 * Makes P-256 keys and X.509 certificates with OpenSSL, in memory only. Both public functions take
 * the same path: a new key, a certificate skeleton from newCert, the issuer name, the extensions,
 * the signature and last the PEM text. The signature covers the fields and extensions set before
 * it, so a later change would invalidate it. The CA has to be made first, since its name, key
 * identifier and private key go into making a server certificate. Steps wrapped in check throw
 * std::runtime_error on failure.
 */
#include "test_pki.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace tolvo::testsupport {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

PKeyPtr newKey() {
  PKeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The context lets OpenSSL compute values from the certificates: "hash" digests the subject's
// public key, and "keyid" copies the issuer's subject key identifier, which must already be there.
// X509_add_ext stores a copy, so ext is freed here.
void addExt(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

std::string toPEM(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(len));
  BIO_free(bio);
  return pem;
}

X509Ptr newCert(EVP_PKEY* key, const std::string& cn) {
  static std::atomic<long> serial{1000};
  X509Ptr cert(X509_new());
  check(cert != nullptr, "certificate");
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial.fetch_add(1));
  // Starting an hour in the past tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return cert;
}

}  // namespace

KeyAndCert MakeCA(const std::string& commonName) {
  KeyAndCert ca;
  ca.Key = newKey();
  ca.Cert = newCert(ca.Key.get(), commonName);
  X509_set_issuer_name(ca.Cert.get(), X509_get_subject_name(ca.Cert.get()));
  addExt(ca.Cert.get(), ca.Cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExt(ca.Cert.get(), ca.Cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExt(ca.Cert.get(), ca.Cert.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(ca.Cert.get(), ca.Key.get(), EVP_sha256()) > 0, "CA signature");
  ca.CertPEM = toPEM(ca.Cert.get());
  return ca;
}

KeyAndCert MakeServerCert(const KeyAndCert& ca, const std::vector<std::string>& altNames) {
  KeyAndCert srv;
  srv.Key = newKey();
  srv.Cert = newCert(srv.Key.get(), "tolvo test server");
  X509_set_issuer_name(srv.Cert.get(), X509_get_subject_name(ca.Cert.get()));
  addExt(srv.Cert.get(), ca.Cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExt(srv.Cert.get(), ca.Cert.get(), NID_key_usage, "critical,digitalSignature");
  addExt(srv.Cert.get(), ca.Cert.get(), NID_ext_key_usage, "serverAuth");
  addExt(srv.Cert.get(), ca.Cert.get(), NID_authority_key_identifier, "keyid");
  std::string san;
  for (const auto& n : altNames) san += (san.empty() ? "" : ",") + n;
  if (!san.empty()) addExt(srv.Cert.get(), ca.Cert.get(), NID_subject_alt_name, san);
  check(X509_sign(srv.Cert.get(), ca.Key.get(), EVP_sha256()) > 0, "server signature");
  srv.CertPEM = toPEM(srv.Cert.get());
  return srv;
}

}  // namespace tolvo::testsupport
