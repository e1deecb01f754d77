// Arbitrary bytes as server answers: the sign-in answer, the account session,
// a year of income, a pending import, a context page and the portfolio. Each
// reader must fail cleanly or give a record; a record that reads must write
// and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/account.h"
#include "base/utf8.h"
#include "imports/pending.h"
#include "json/body.h"
#include "planning/income_wire.h"
#include "portfolio/wire.h"

namespace {

template <class R>
void round_trip(const norvex::json::Record<R>& record, std::string_view text) {
    const auto read = norvex::json::read_body(text, record);
    if (!read) return;
    const auto again = norvex::json::read_body(record.write_json(*read), record);
    if (!again || !(*again == *read)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvex;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto login = account::LoginResponse::read_body(text)) {
        // Invalid UTF-8 is replaced before reading (one bad byte becomes
        // three), so the token is bounded by the replaced text, not the input.
        const std::string replaced = json::lossy_utf8(text);
        if (login->token.size() > replaced.size() || !json::is_valid_utf8(login->token.view())) std::abort();
    }
    round_trip(account::account_session_record(), text);
    round_trip(income::wire_income_response_record(), text);
    round_trip(pending_imports::pending_import_record(), text);
    round_trip(pending_imports::agent_context_page_record(), text);
    round_trip(portfolio::wire_portfolio_record(), text);
    return 0;
}
