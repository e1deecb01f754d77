// Arbitrary bytes as the decrypted tax settings: the reader must fail
// cleanly or give settings that write and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tax/tax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto settings = norvex::tax::TaxSettings::read_json(text);
    if (!settings) return 0;
    const std::string written = settings->write_json();
    const auto again = norvex::tax::TaxSettings::read_json(written);
    if (!again || !(*again == *settings) || again->write_json() != written) std::abort();
    return 0;
}
