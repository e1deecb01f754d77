#pragma once
// Update archives for the updater's tests: a release key pair of the test's
// own (the program's built-in key never verifies what it signs), ZIP
// archives made in memory, the archive of a complete program folder and the
// manifest's signed description of an archive.

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "updates/manifest.h"

namespace norvex::testing {

class ReleaseSigner {
public:
    // A fresh ECDSA P-256 key pair.
    ReleaseSigner();
    // The public key as PEM, as the updater takes its verification key.
    const std::string& public_pem() const { return public_pem_; }
    std::vector<std::uint8_t> sign_der(std::string_view message) const;
    // Base64 of the DER signature, as a manifest carries it.
    std::string sign(std::string_view message) const;

private:
    std::shared_ptr<EVP_PKEY> key_;
    std::string public_pem_;
};

// One key pair for the whole test program.
const ReleaseSigner& release_signer();

struct ZipEntry {
    enum Kind { File, Folder, Link } kind;
    std::string name;
    std::string content;  // a file's bytes or a link's target
    int mode = 0644;
};

std::string make_zip(const std::vector<ZipEntry>& entries);

// The archive of a complete program folder "Norvex-0.2.22" (its executable
// holding `executable`, the marker file, a library and a link to it), with
// `extra` entries after it.
std::string program_zip(const std::string& executable, std::vector<ZipEntry> extra = {});

// The manifest's description of `archive` for this machine: its size, its
// digest and the signature of `signer` over version, file name and digest.
update_manifest::DesktopOtaAsset signed_package(const std::string& archive, std::string_view version = "0.2.22",
                                                std::string filename = "norvex-0.2.22-x86_64.zip",
                                                const ReleaseSigner& signer = release_signer());

}  // namespace norvex::testing
