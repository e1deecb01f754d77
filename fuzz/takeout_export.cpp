// Arbitrary bytes as the server's takeout data: the export must fail with
// one message or give a document that reads back as one JSON object.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/reader.h"
#include "takeout/takeout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const norvex::crypto::PersonalKey key(std::array<std::uint8_t, norvex::crypto::KEY_SIZE>{1, 2, 3});
    const auto value = norvex::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    const auto document = norvex::takeout::export_takeout_json(key, 1, *value, "2026-01-01T00:00:00Z");
    if (!document) {
        if (document.error().empty()) std::abort();
        return 0;
    }
    const auto again = norvex::json::parse(*document);
    if (!again || !again->is_object()) std::abort();
    return 0;
}
