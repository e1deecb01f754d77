// Arbitrary bytes up to the size of a proposal file as an assistant's
// proposal: the check must end with a message or a proposal, and a proposal
// it accepts must be accepted again, unchanged, once written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "imports/imports.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvex;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = imports::parse_proposal_text(text);
    if (!value) return 0;
    auto proposal = imports::validate_proposal(*value);
    if (!proposal) return 0;
    auto again = imports::validate_proposal(proposal->to_json_value());
    if (!again || !(*again == *proposal)) std::abort();
    return 0;
}
