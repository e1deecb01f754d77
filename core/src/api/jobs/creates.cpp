#include "api/jobs/creates.h"

#include <algorithm>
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

template <class Records>
bool lists_id(const Records& records, const std::string& id) {
    return std::any_of(records.begin(), records.end(), [&](const auto& record) { return record.id == id; });
}

// Reads the portfolio answer for one id, letting every instrument and
// holding go as soon as it is read: the look-up keeps no more of a large
// account than its groups.
class PortfolioIdFinder final : public portfolio::WireHoldingSink {
public:
    PortfolioIdFinder(Kind kind, const std::string& id) : kind_(kind), id_(id) {}

    bool found() const { return found_; }

    void begin() override { found_ = false; }
    bool take_instrument(portfolio::WireInstrument&) override { return true; }
    void instruments_read(const std::vector<portfolio::WireInstrument>&) override {}
    bool take(portfolio::WirePortfolioHolding& holding) override {
        switch (kind_) {
        case Kind::Holding: found_ = found_ || holding.id == id_; break;
        case Kind::Trade: found_ = found_ || lists_id(holding.transactions, id_); break;
        case Kind::Dividend: found_ = found_ || lists_id(holding.dividends, id_); break;
        default: break;
        }
        return true;
    }

private:
    Kind kind_;
    const std::string& id_;
    bool found_ = false;
};

ApiError unreadable_answer() { return ApiError{ApiErrorKind::Invalid, std::string(api::UNEXPECTED_RESPONSE_MESSAGE)}; }

asio::awaitable<ApiResult<bool>> portfolio_lists(NorvexClient client, Kind kind, std::string id) {
    ApiResult<SecretString> answer =
        co_await client.send(Method::Get, "/api/v1/portfolio?include_dividends=1", std::nullopt);
    if (!answer) co_return fail(std::move(answer).error());
    PortfolioIdFinder finder(kind, id);
    auto read = portfolio::WirePortfolio::read_body_into(*answer, finder, json::BodyText::Utf8);
    if (!read) co_return fail(unreadable_answer());
    if (kind == Kind::Group) co_return lists_id(read->groups, id);
    co_return finder.found();
}

asio::awaitable<ApiResult<bool>> brokers_list(NorvexClient client, std::string id) {
    ApiResult<SecretString> answer = co_await client.send(Method::Get, "/api/v1/brokers", std::nullopt);
    if (!answer) co_return fail(std::move(answer).error());
    auto brokers = portfolio::WireBroker::read_list_body(answer->view());
    if (!brokers) co_return fail(unreadable_answer());
    co_return lists_id(*brokers, id);
}

asio::awaitable<ApiResult<bool>> inventory_lists(NorvexClient client, InventoryKind kind, std::string id) {
    ApiResult<InventoryRecordPages> pages = co_await load_inventory_pages(std::move(client), kind);
    if (!pages) co_return fail(std::move(pages).error());
    co_return lists_id(pages->records, id);
}

asio::awaitable<ApiResult<bool>> income_lists(NorvexClient client, std::vector<std::int32_t> years, std::string id) {
    for (const std::int32_t year : years) {
        ApiResult<income::WireIncomeResponse> income = co_await requests::income(client, year, false);
        if (!income) co_return fail(std::move(income).error());
        if (lists_id(income->entries, id)) co_return true;
    }
    co_return false;
}

}  // namespace

asio::awaitable<ApiResult<bool>> record_stored(NorvexClient client, NewRecord record) {
    switch (record.kind) {
    case Kind::Asset: co_return co_await inventory_lists(std::move(client), InventoryKind::Asset, std::move(record.id));
    case Kind::Debt: co_return co_await inventory_lists(std::move(client), InventoryKind::Debt, std::move(record.id));
    case Kind::IncomeEntry:
        co_return co_await income_lists(std::move(client), std::move(record.years), std::move(record.id));
    case Kind::Broker: co_return co_await brokers_list(std::move(client), std::move(record.id));
    case Kind::Group:
    case Kind::Holding:
    case Kind::Trade:
    case Kind::Dividend: co_return co_await portfolio_lists(std::move(client), record.kind, std::move(record.id));
    }
    co_return false;
}

namespace detail {

ApiError unanswered_create() { return ApiError{ApiErrorKind::Unavailable, std::string(CREATE_UNANSWERED_MESSAGE)}; }

ApiError unchecked_create(const ApiError& lookup_error) {
    if (lookup_error.kind == ApiErrorKind::Unauthorized) return lookup_error;
    return ApiError{ApiErrorKind::Unavailable, std::string(CREATE_UNCHECKED_MESSAGE)};
}

}  // namespace detail

}  // namespace norvex::jobs
