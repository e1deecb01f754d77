/*
 * Decrypts a year's income response into one sorted report. Stored entries and portfolio sales are
 * handled by separate steps that append to the same report and add to its counters for pending
 * dividends and stale sales; sorting follows once both have finished. The first field that fails
 * to decrypt or validate ends the whole decoding with a message, so a partial report is never
 * returned. The path helpers at the end are shared with the code that encrypts, and both sides
 * must build identical paths.
 */
#include "planning/income_report.h"

#include <algorithm>
#include <charconv>

#include "base/field_text.h"
#include "base/text.h"
#include "portfolio/decode.h"
#include "portfolio/ledger.h"

namespace norvex::income {

namespace {

using Message = std::string;

constexpr std::string_view AMOUNT_MESSAGE = "This amount could not be verified.";
constexpr std::string_view DIVIDEND_TYPE = "dividend";
// This word takes the place of a number in the decrypted amount of a dividend that has no amount
// yet.
constexpr std::string_view PENDING_AMOUNT = "pending";
constexpr std::string_view CAPITAL_GAIN_TYPE = "capital gain";
constexpr std::string_view DETAIL_SEPARATOR = " \u00B7 ";

Result<std::string, Message> decrypt_text(const crypto::PersonalKey& key, std::uint64_t account_id,
                                          std::string_view path, std::string_view field, std::string_view message) {
    auto plain = crypto::decrypt_field(key, account_id, path, field);
    if (!plain) return fail(Message(message));
    return std::string(plain->view());
}

// Unlike decrypt_text, this removes the filling that was added to the amount before encryption;
// with it left in, neither the comparison with PENDING_AMOUNT nor the amount check would see the
// bare text.
Result<std::string, Message> decrypt_amount(const crypto::PersonalKey& key, std::uint64_t account_id,
                                            std::string_view path, std::string_view field) {
    auto plain = crypto::decrypt_field(key, account_id, path, field);
    if (!plain) return fail(Message(AMOUNT_MESSAGE));
    return field_text::without_fill(*plain);
}

// Appends the entry's line unless it is a pending or empty dividend.
Result<void, Message> add_entry(const crypto::PersonalKey& key, std::uint64_t account_id, const WireIncomeEntry& wire,
                                IncomeReport& report) {
    // The source is decrypted before the amount is looked at, so even a dividend that is later
    // left out must have a readable source.
    auto source = decrypt_text(key, account_id, income_field_path(wire.id, "source"), wire.source_encrypted,
                               "This income entry could not be verified.");
    if (!source) return fail(std::move(source).error());
    auto amount = decrypt_amount(key, account_id, income_field_path(wire.id, "amount"), wire.amount_encrypted);
    if (!amount) return fail(std::move(amount).error());

    const bool dividend = wire.type == DIVIDEND_TYPE;
    // This has to come before the amount check, because "pending" is not an amount. The word has
    // this meaning only for dividends.
    if (dividend && *amount == PENDING_AMOUNT) {
        ++report.pending_dividends;
        return {};
    }
    if (!format::valid_amount_str(*amount, format::PLANNING_AMOUNT_DIGITS)) return fail(Message(AMOUNT_MESSAGE));
    const auto cents = format::cents(*amount);
    if (!cents) return fail(Message("Invalid income amount."));
    // A dividend of zero is dropped without being counted as pending. Other types are not filtered
    // by their amount here.
    if (dividend && *cents <= 0) return {};

    ReportEntry entry;
    entry.amount_cents = *cents;
    entry.id = wire.id;
    entry.type = wire.type;
    entry.source = std::move(*source);
    entry.amount = std::move(*amount);
    entry.received_on = wire.received_on;
    entry.holding_id = wire.holding_id;
    entry.revision = wire.revision;
    entry.classification = wire.classification;
    entry.currency = wire.currency;
    report.entries.push_back(std::move(entry));
    return {};
}

std::string sale_detail(std::initializer_list<std::string_view> parts) {
    std::string detail;
    for (std::string_view part : parts) {
        if (text::trim(part).empty()) continue;
        if (!detail.empty()) detail += DETAIL_SEPARATOR;
        detail += part;
    }
    return detail;
}

// Appends a line for each sale of the year that brought income.
Result<void, Message> add_sales(const crypto::PersonalKey& key, std::uint64_t account_id, std::int32_t year,
                                const WireSaleHolding& holding, IncomeReport& report) {
    const WireSaleInstrument& instrument = holding.instrument;
    const WireSaleBroker& broker = holding.broker;
    std::string name;
    // The name is optional and stays empty if absent; one that is present but cannot be decrypted
    // fails the report.
    if (instrument.name_encrypted) {
        auto decrypted = decrypt_text(key, account_id, "portfolio/instruments/" + instrument.id + "/name",
                                      *instrument.name_encrypted, "This holding could not be verified.");
        if (!decrypted) return fail(std::move(decrypted).error());
        name = std::move(*decrypted);
    }
    constexpr std::string_view broker_message = "This broker could not be verified.";
    auto display_name = decrypt_text(key, account_id, "brokers/" + broker.id + "/display_name",
                                     broker.display_name_encrypted, broker_message);
    if (!display_name) return fail(std::move(display_name).error());
    std::string account_name;
    if (broker.account_name_encrypted) {
        auto decrypted = decrypt_text(key, account_id, "brokers/" + broker.id + "/account_name",
                                      *broker.account_name_encrypted, broker_message);
        if (!decrypted) return fail(std::move(decrypted).error());
        account_name = std::move(*decrypted);
    }
    const std::string& ticker = instrument.listing.ticker;
    // A missing or blank name is replaced by the ticker, which then appears in both the source and
    // the detail.
    const std::string source = text::trim(name).empty() ? ticker : name;
    const std::string detail = sale_detail({ticker, *display_name, account_name});

    std::vector<portfolio::Trade> trades;
    trades.reserve(holding.transactions.size());
    crypto::FieldOpener opener(key, account_id);
    // Every trade of the holding is decoded, whatever its year, and one unreadable trade fails the
    // report. Choosing by year is left to income_sales, which gets the complete list.
    for (const portfolio::WireTrade& wire : holding.transactions) {
        auto trade = portfolio::decode_trade(opener, wire);
        if (!trade) return fail(std::move(trade).error());
        trades.push_back(std::move(*trade));
    }
    auto sales = portfolio::income_sales(std::move(trades), year);
    if (!sales) return fail(std::move(sales).error());
    // Added up over all holdings, so it must not be assigned.
    report.stale_sales += sales->stale_sales;

    for (portfolio::IncomeSale& sale : sales->sales) {
        ReportEntry entry;
        entry.amount_cents = sale.amount_cents;
        entry.id = sale.trade.id;
        entry.type = CAPITAL_GAIN_TYPE;
        entry.source = source;
        entry.detail = detail;
        // The text is written from the cents, so the two forms of the amount agree. Stored entries
        // go the other way and derive the cents from the text.
        entry.amount = format::decimal_amount(sale.amount_cents);
        entry.received_on = sale.trade.traded_on;
        entry.holding_id = holding.id;
        entry.revision = 0;
        // A sale without a tax snapshot is marked as a gain before tax.
        entry.before_tax = !sale.trade.tax_snapshot.has_value();
        entry.classification = IncomeClassification::Realized;
        entry.currency = instrument.listing.currency;
        report.entries.push_back(std::move(entry));
    }
    return {};
}

// The path is rebuilt from the currency in the response, so a record listed under another currency
// than it was encrypted for would not match its path. Only the form of the amount is checked; it
// stays text.
Result<MonthlySpending, Message> decode_spending(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                 const WireSpending& wire) {
    auto amount = decrypt_amount(key, account_id, monthly_spending_path(wire.currency), wire.amount_encrypted);
    if (!amount) return fail(std::move(amount).error());
    if (!format::valid_amount_str(*amount, format::PLANNING_AMOUNT_DIGITS)) return fail(Message(AMOUNT_MESSAGE));
    return MonthlySpending{std::move(*amount), wire.revision, wire.currency};
}

// The year of the first four characters ("+" or "-" allowed), else none.
std::optional<std::int32_t> leading_year(std::string_view text) {
    if (text.size() < 4) return std::nullopt;
    std::string_view digits = text.substr(0, 4);
    // std::from_chars accepts a leading minus but not a plus, so the plus is removed first.
    if (digits.front() == '+') digits.remove_prefix(1);
    std::int32_t year = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), year);
    // The whole piece must be consumed: "2024-05-01" gives 2024, while "20a4" stops after two
    // digits and gives none.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return year;
}

// Newest first, then by id, equal entries in their order: positions are
// sorted and each entry moved once, rather than entries moved at every step.
void newest_first(std::vector<ReportEntry>& entries) {
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&entries](std::size_t left, std::size_t right) {
        const ReportEntry& a = entries[left];
        const ReportEntry& b = entries[right];
        // Dates compare as text, which is date order for the YYYY-MM-DD form.
        if (a.received_on != b.received_on) return a.received_on > b.received_on;
        return a.id < b.id;
    });
    std::vector<ReportEntry> sorted;
    sorted.reserve(entries.size());
    // The entries may be moved only now: the comparison reads them through their positions, so
    // moving one during the sort would leave it comparing emptied strings.
    for (std::size_t index : order) sorted.push_back(std::move(entries[index]));
    entries = std::move(sorted);
}

}  // namespace

// The path is needed to decrypt a field as well as to encrypt it, so changing its form would cut
// off entries already stored. For id "a1" and field "amount" it is "income/a1/amount".
std::string income_field_path(std::string_view entry_id, std::string_view field) {
    std::string path = "income/";
    path += entry_id;
    path += '/';
    path += field;
    return path;
}

// Each currency has its own path and so its own spending amount. The stored amounts depend on this
// form just as the income fields do.
std::string monthly_spending_path(Currency currency) {
    std::string path = "monthly-spending/";
    path += format::currency_code(currency);
    path += "/amount";
    return path;
}

Result<IncomeReport, std::string> decode_income(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                std::int32_t year, const WireIncomeResponse& response) {
    IncomeReport report;
    for (const WireIncomeEntry& wire : response.entries) {
        auto added = add_entry(key, account_id, wire, report);
        if (!added) return fail(std::move(added).error());
    }
    for (const WireSaleHolding& holding : response.sale_holdings) {
        auto added = add_sales(key, account_id, year, holding, report);
        if (!added) return fail(std::move(added).error());
    }
    // Sorting waits until entries and sales are both in the list, so that sales fall between the
    // other lines by date.
    newest_first(report.entries);
    // Only the first spending record is read. With none, the report keeps its initial spending
    // value.
    if (!response.spending.empty()) {
        auto spending = decode_spending(key, account_id, response.spending.front());
        if (!spending) return fail(std::move(spending).error());
        report.spending = std::move(*spending);
    }
    // The requested year stands in when there is no first date or when its year cannot be read.
    report.first_year = response.first_received_on ? leading_year(*response.first_received_on).value_or(year) : year;
    return report;
}

}  // namespace norvex::income
