// Arbitrary bytes as a portfolio answer, a brokers answer, an import proposal
// file and a decrypted import mapping: each reader must fail cleanly or give
// a record; a proposal or mapping that reads must write and read back
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "imports/imports.h"
#include "portfolio/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvex;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    (void)portfolio::WirePortfolio::read_body(text);
    (void)portfolio::WireBroker::read_list_body(text);
    (void)portfolio::DividendDetailsJson::read_json(text);

    if (auto value = imports::parse_proposal_text(text)) {
        if (auto proposal = imports::ImportProposal::from_json_value(std::move(*value))) {
            const auto again = imports::ImportProposal::from_json_value(proposal->to_json_value());
            if (!again || !(*again == *proposal)) std::abort();
        }
    }

    if (auto envelope = imports::MappingEnvelope::read_json(text)) {
        const auto again = imports::MappingEnvelope::read_json(envelope->write_json());
        if (!again || !(*again == *envelope)) std::abort();
    }
    return 0;
}
