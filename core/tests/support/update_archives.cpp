/*
 * Lets an updater test play the publisher of a release, with a key pair, a ZIP archive held in a
 * string and a signed description of it. A list of entries goes through libarchive into the
 * string; that string is hashed, and the hash is signed together with the version and file name.
 * Descriptions made with the default signer share one key pair, so a single public key verifies
 * them.
 */
#include "support/update_archives.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/pem.h>

#include "security/base64.h"
#include "updates/updater.h"

namespace norvex::testing {

ReleaseSigner::ReleaseSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key_.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    public_pem_.assign(data, static_cast<std::size_t>(size));
}

std::vector<std::uint8_t> ReleaseSigner::sign_der(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get());
    std::size_t size = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    // ECDSA signatures in DER vary in length, up to 72 bytes for P-256. This call, without a
    // buffer, reports only the upper bound; the next one signs and sets the real size, to which
    // the vector is cut.
    EVP_DigestSign(context.get(), nullptr, &size, bytes, message.size());
    std::vector<std::uint8_t> der(size);
    EVP_DigestSign(context.get(), der.data(), &size, bytes, message.size());
    der.resize(size);
    return der;
}

std::string ReleaseSigner::sign(std::string_view message) const { return base64::encode(sign_der(message)); }

const ReleaseSigner& release_signer() {
    static const ReleaseSigner instance;
    return instance;
}

std::string make_zip(const std::vector<ZipEntry>& entries) {
    std::string out;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    // libarchive hands its output blocks to this callback; returning the full size tells it that
    // nothing was left unwritten.
    archive_write_open(
        writer, &out, nullptr,
        [](archive*, void* sink, const void* data, std::size_t size) -> la_ssize_t {
            static_cast<std::string*>(sink)->append(static_cast<const char*>(data), size);
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    for (const auto& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_perm(entry, item.mode);
        if (item.kind == ZipEntry::Folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            // Replaces the mode set above, so a folder is 0755 whatever its ZipEntry says.
            archive_entry_set_perm(entry, 0755);
        } else if (item.kind == ZipEntry::Link) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.content.c_str());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size must be set before the header is written, as libarchive takes no more data
            // than the entry declares.
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        }
        archive_write_header(writer, entry);
        if (item.kind == ZipEntry::File) archive_write_data(writer, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    // Closing writes the ZIP's central directory through the callback, so the string is complete
    // only after this.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

std::string program_zip(const std::string& executable, std::vector<ZipEntry> extra) {
    std::vector<ZipEntry> entries = {
        {ZipEntry::Folder, "Norvex-0.2.22/", ""},
        {ZipEntry::File, "Norvex-0.2.22/norvex-desktop", executable, 0755},
        {ZipEntry::File, "Norvex-0.2.22/norvex-program", "", 0644},
        {ZipEntry::Folder, "Norvex-0.2.22/lib/", ""},
        {ZipEntry::File, "Norvex-0.2.22/lib/libnorvex.so.1", "library", 0644},
        {ZipEntry::Link, "Norvex-0.2.22/lib/libnorvex.so", "libnorvex.so.1"},
    };
    // Appended in order, so an extra entry that repeats a name from the list above comes later in
    // the archive.
    entries.insert(entries.end(), extra.begin(), extra.end());
    return make_zip(entries);
}

update_manifest::DesktopOtaAsset signed_package(const std::string& archive, std::string_view version,
                                                std::string filename, const ReleaseSigner& signer) {
    // The digest is filled in before the signature, which is computed from it.
    update_manifest::DesktopOtaAsset package;
    package.os = std::string(updater::PLATFORM_OS);
    package.arch = std::string(updater::PLATFORM_ARCH);
    package.filename = filename;
    package.sha256 = updater::sha256_hex(archive);
    package.size_bytes = archive.size();
    package.signature = signer.sign(updater::canonical_ota_signing_message(version, filename, package.sha256));
    return package;
}

}  // namespace norvex::testing
