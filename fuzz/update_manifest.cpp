// Arbitrary bytes as the server's release description: the reader must fail
// cleanly or give a manifest, and whatever archive it chooses must carry
// what verifying it needs (a signature, a digest and a size) and a download
// address that is https: or the server's own page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/locale.h"
#include "updates/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvex;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto manifest = update_manifest::read_manifest(text);
    if (!manifest) return 0;
    for (Locale locale : ALL_LOCALES) (void)manifest->notes_for_locale(locale);
    if (const auto chosen = manifest->select_ota("x86_64")) {
        if (!chosen->signature || chosen->sha256.empty() || !chosen->size_bytes) std::abort();
    }
    const std::string url = manifest->preferred_download_url("https://server.example", "x86_64");
    if (!url.starts_with("https://")) std::abort();
    return 0;
}
