/*
 * Finds out whether the server lists a record under a given id, and turns a create's body into an
 * edit's. find_stored picks the list to read by the record's kind, and each look-up ends in one of
 * three ways: an error when the list could not be read, an empty value when it was read without
 * the id, or the revisions found. settle_create depends on that difference, since an empty value
 * lets the conflict stand while an error says nothing could be checked. edit_of_found then takes
 * the revisions of a successful look-up.
 */
#include "api/jobs/creates.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "api/jobs/dashboard_loads.h"
#include "api/jobs/planning.h"
#include "portfolio/wire.h"

namespace norvex::jobs {

using api::ApiError;
using api::ApiErrorKind;
using api::Method;
using api::NorvexClient;

namespace {

using Kind = NewRecord::Kind;

using Found = std::optional<StoredRevisions>;

// Returns a pointer into `records`, or null when no id matches. It holds only as long as the
// container lives unchanged, so callers copy what they need at once.
template <class Records>
const auto* listed(const Records& records, const std::string& id) {
    auto found = std::find_if(records.begin(), records.end(), [&](const auto& record) { return record.id == id; });
    return found == records.end() ? nullptr : &*found;
}

// Fills in the record's own revision and leaves `ledger` at 0; the trade look-up sets that one
// afterwards.
template <class Records>
Found revision_listed(const Records& records, const std::string& id) {
    const auto* record = listed(records, id);
    if (!record) return std::nullopt;
    return StoredRevisions{record->revision};
}

// Reads the portfolio answer for one id, letting every instrument and
// holding go as soon as it is read: the look-up keeps no more of a large
// account than its groups.
class PortfolioIdFinder final : public portfolio::WireHoldingSink {
public:
    // The id is kept by reference, so the string must outlive the finder. portfolio_lists holds
    // both in its frame.
    PortfolioIdFinder(Kind kind, const std::string& id) : kind_(kind), id_(id) {}

    const Found& found() const { return found_; }

    // Drops an earlier hit, so that found() speaks for the reading that starts here.
    void begin() override { found_.reset(); }
    bool take_instrument(portfolio::WireInstrument&) override { return true; }
    void instruments_read(const std::vector<portfolio::WireInstrument>&) override {}
    bool take(portfolio::WirePortfolioHolding& holding) override {
        // Trades and dividends assign `found_` for each holding looked at. Without this check the
        // holding after a match would overwrite it with an empty value.
        if (found_) return true;
        switch (kind_) {
        case Kind::Holding:
            if (holding.id == id_) found_ = StoredRevisions{holding.details_revision};
            break;
        case Kind::Trade:
            found_ = revision_listed(holding.transactions, id_);
            // The ledger revision belongs to the holding, not to the trade: a trade at revision 3
            // in a holding with ledger revision 12 gives {3, 12}.
            if (found_) found_->ledger = holding.ledger_revision;
            break;
        case Kind::Dividend: found_ = revision_listed(holding.dividends, id_); break;
        // A group is not looked for among the holdings; portfolio_lists takes it from the groups
        // once the body is read.
        default: break;
        }
        return true;
    }

private:
    Kind kind_;
    const std::string& id_;
    Found found_;
};

ApiError unreadable_answer() { return ApiError{ApiErrorKind::Invalid, std::string(api::UNEXPECTED_RESPONSE_MESSAGE)}; }

asio::awaitable<ApiResult<Found>> portfolio_lists(NorvexClient client, Kind kind, std::string id) {
    ApiResult<SecretString> answer =
        co_await client.send(Method::Get, "/api/v1/portfolio?include_dividends=1", std::nullopt);
    if (!answer) co_return fail(std::move(answer).error());
    PortfolioIdFinder finder(kind, id);
    auto read = portfolio::WirePortfolio::read_body_into(*answer, finder, json::BodyText::Utf8);
    // A body that cannot be read is an error even if the finder already had a match, and is not
    // reported as "not found".
    if (!read) co_return fail(unreadable_answer());
    if (kind == Kind::Group) co_return revision_listed(read->groups, id);
    co_return finder.found();
}

asio::awaitable<ApiResult<Found>> brokers_list(NorvexClient client, std::string id) {
    ApiResult<SecretString> answer = co_await client.send(Method::Get, "/api/v1/brokers", std::nullopt);
    if (!answer) co_return fail(std::move(answer).error());
    auto brokers = portfolio::WireBroker::read_list_body(answer->view());
    if (!brokers) co_return fail(unreadable_answer());
    co_return revision_listed(*brokers, id);
}

asio::awaitable<ApiResult<Found>> inventory_lists(NorvexClient client, InventoryKind kind, std::string id) {
    ApiResult<InventoryRecordPages> pages = co_await load_inventory_pages(std::move(client), kind);
    if (!pages) co_return fail(std::move(pages).error());
    co_return revision_listed(pages->records, id);
}

asio::awaitable<ApiResult<Found>> income_lists(NorvexClient client, std::vector<std::int32_t> years, std::string id) {
    // Years are asked one after another, and the first that lists the id ends the search. A failed
    // request ends it too, as the entry might be in the year that could not be read. With no years
    // given, nothing is requested and the result is "not found". The client is copied each round
    // because the next one needs it again.
    for (const std::int32_t year : years) {
        ApiResult<income::WireIncomeResponse> income = co_await requests::income(client, year, false);
        if (!income) co_return fail(std::move(income).error());
        if (Found found = revision_listed(income->entries, id)) co_return found;
    }
    co_return Found{};
}

// A body that is not a JSON object comes back unchanged.
json::Value with_members(json::Value body, std::initializer_list<std::pair<std::string_view, std::uint64_t>> members) {
    if (json::Object* object = body.as_object()) {
        for (const auto& [name, value] : members) object->insert(std::string(name), json::Value(value));
    }
    return body;
}

}  // namespace

asio::awaitable<ApiResult<Found>> find_stored(NorvexClient client, NewRecord record) {
    switch (record.kind) {
    case Kind::Asset: co_return co_await inventory_lists(std::move(client), InventoryKind::Asset, std::move(record.id));
    case Kind::Debt: co_return co_await inventory_lists(std::move(client), InventoryKind::Debt, std::move(record.id));
    case Kind::IncomeEntry:
        co_return co_await income_lists(std::move(client), std::move(record.years), std::move(record.id));
    case Kind::Broker: co_return co_await brokers_list(std::move(client), std::move(record.id));
    case Kind::Group:
    case Kind::Holding:
    case Kind::Trade:
    // Moving the id out leaves `record.kind` intact, so both can be passed in the same call.
    case Kind::Dividend: co_return co_await portfolio_lists(std::move(client), record.kind, std::move(record.id));
    }
    co_return Found{};
}

asio::awaitable<ApiResult<bool>> record_stored(NorvexClient client, NewRecord record) {
    ApiResult<Found> found = co_await find_stored(std::move(client), std::move(record));
    // A failed look-up stays an error; turned into false it would read as proof that the record is
    // not there.
    if (!found) co_return fail(std::move(found).error());
    co_return found->has_value();
}

// Takes the create's body over and adds the revisions the kind's edit names. With found {3, 12}, a
// trade gets revision 3 and ledger_revision 12, while a dividend gets just its own revision.
std::optional<json::Value> edit_of_found(Kind kind, json::Value create_body, const StoredRevisions& found) {
    switch (kind) {
    case Kind::Asset:
    case Kind::Debt:
        // An item's edit is known by its path; only a create names the id.
        if (json::Object* object = create_body.as_object()) object->erase("id");
        return with_members(std::move(create_body), {{"revision", found.record}});
    case Kind::Trade:
        return with_members(std::move(create_body), {{"revision", found.record}, {"ledger_revision", found.ledger}});
    case Kind::IncomeEntry:
    case Kind::Group:
    case Kind::Dividend: return with_members(std::move(create_body), {{"revision", found.record}});
    case Kind::Broker:
    case Kind::Holding: break;
    }
    // With no body to send, resend_as_edit counts the create as done and makes no request.
    return std::nullopt;
}

namespace detail {

ApiError unanswered_create() { return ApiError{ApiErrorKind::Unavailable, std::string(CREATE_UNANSWERED_MESSAGE)}; }

ApiError unchecked_create(const ApiError& lookup_error) {
    // Passed on whole, message included. Other kinds are replaced: an Invalid from an unreadable
    // list becomes Unavailable with the unchecked message.
    if (lookup_error.kind == ApiErrorKind::Unauthorized) return lookup_error;
    return ApiError{ApiErrorKind::Unavailable, std::string(CREATE_UNCHECKED_MESSAGE)};
}

}  // namespace detail

}  // namespace norvex::jobs
