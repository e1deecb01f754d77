/*
 * Builds X.509 certificates in memory with OpenSSL for tests that need TLS. An authority makes its
 * key and self-signed certificate once, when constructed, and then signs a fresh key and
 * certificate for every list of names handed to it. Both kinds take the same path: basic fields,
 * extensions, signature, PEM text. A step that check() rejects surfaces as an exception, and the
 * smart pointers then release the keys and certificates made so far.
 */
#include "test_certificates.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <stdexcept>

namespace norvex::testing {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr new_key() {
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// OpenSSL parses the value by the extension's own text syntax; the context tells it which
// certificates "hash" and "keyid" refer to. X509_add_ext stores a copy, so the extension is freed
// before the check and a throw does not leak it.
void add_extension(X509* certificate, X509V3_CTX& context, int nid, const std::string& value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "extension");
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    check(added, "adding an extension");
}

// An unsigned certificate for `key`, named as issued by `issuer` (by itself
// when none).
CertPtr make_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer) {
    CertPtr certificate(X509_new());
    check(certificate != nullptr, "allocation");
    X509* x = certificate.get();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    check(X509_set_version(x, 2) == 1, "version");
    std::uint64_t serial = 0;
    check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1, "serial");
    // The shift clears the top bit, so the serial lies between 0 and 2^63 - 1 and its DER form
    // needs at most eight bytes.
    check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), serial >> 1) == 1, "serial");
    check(X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr, "validity");
    check(X509_gmtime_adj(X509_getm_notAfter(x), 2 * 86400) != nullptr, "validity");
    check(X509_set_pubkey(x, key) == 1, "public key");
    X509_NAME* subject = X509_get_subject_name(x);
    check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0) == 1,
          "subject");
    // The name is copied, so the subject must be filled in before this when the certificate names
    // itself as issuer.
    check(X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : subject) == 1, "issuer");
    return certificate;
}

std::string to_pem(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(bio != nullptr && PEM_write_bio_X509(bio, certificate) == 1, "PEM");
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text is copied out before the BIO is
    // freed.
    long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string to_pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(bio != nullptr && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

bool is_ip_literal(const std::string& name) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

}  // namespace

struct TestCertificateAuthority::Keys {
    KeyPtr key;
    CertPtr certificate;
};

TestCertificateAuthority::TestCertificateAuthority() : keys_(std::make_unique<Keys>()) {
    keys_->key = new_key();
    keys_->certificate = make_certificate(keys_->key.get(), "Norvex Test CA", nullptr);
    X509* x = keys_->certificate.get();
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
    add_extension(x, context, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(x, context, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(x, context, NID_subject_key_identifier, "hash");
    // The signature covers the extensions, so it comes after them; X509_sign returns its length,
    // hence the test for more than zero.
    check(X509_sign(x, keys_->key.get(), EVP_sha256()) > 0, "signing");
    certificate_pem_ = to_pem(x);
}

// Defined here, where Keys is complete, because unique_ptr needs the full type to delete it.
TestCertificateAuthority::~TestCertificateAuthority() = default;

const TestCertificateAuthority& TestCertificateAuthority::shared() {
    static const TestCertificateAuthority authority;
    return authority;
}

ServerCertificate TestCertificateAuthority::issue(const std::vector<std::string>& names) const {
    KeyPtr key = new_key();
    // With no names the certificate gets this common name and no subject alternative name.
    const std::string common_name = names.empty() ? "test server" : names.front();
    CertPtr certificate = make_certificate(key.get(), common_name, keys_->certificate.get());
    X509* x = certificate.get();
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, keys_->certificate.get(), x, nullptr, nullptr, 0);
    add_extension(x, context, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(x, context, NID_key_usage, "critical,digitalSignature");
    add_extension(x, context, NID_ext_key_usage, "serverAuth");
    add_extension(x, context, NID_subject_key_identifier, "hash");
    // Copied from the authority's subject key identifier; "always" makes this fail if the issuer
    // has none, so the constructor must have added one.
    add_extension(x, context, NID_authority_key_identifier, "keyid:always");
    std::string alternative_names;
    for (const std::string& name : names) {
        if (!alternative_names.empty()) alternative_names += ",";
        alternative_names += (is_ip_literal(name) ? "IP:" : "DNS:") + name;
    }
    if (!alternative_names.empty()) add_extension(x, context, NID_subject_alt_name, alternative_names);
    check(X509_sign(x, keys_->key.get(), EVP_sha256()) > 0, "signing");
    return ServerCertificate{to_pem(x), to_pem(key.get())};
}

}  // namespace norvex::testing
