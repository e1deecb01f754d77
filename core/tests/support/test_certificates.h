#pragma once
// Certificates made in memory when a test starts: a certificate authority of
// the test's own and server certificates it signs. Nothing is written to
// disk and no key is ever committed.

#include <memory>
#include <string>
#include <vector>

namespace norvex::testing {

struct ServerCertificate {
    std::string certificate_pem;
    std::string private_key_pem;
};

class TestCertificateAuthority {
public:
    // A fresh P-256 key and a self-signed CA certificate.
    TestCertificateAuthority();
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The one authority test servers use unless told otherwise; made on
    // first use.
    static const TestCertificateAuthority& shared();

    const std::string& certificate_pem() const { return certificate_pem_; }

    // A server certificate for the given names: IPv4/IPv6 literals become IP
    // entries, anything else DNS entries of the subject alternative name.
    ServerCertificate issue(const std::vector<std::string>& names) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string certificate_pem_;
};

}  // namespace norvex::testing
