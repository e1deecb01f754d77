/*
 * Turns a prepared import into one commit: new brokers, groups, instruments and holdings, proposed
 * income countries and the trades, with names, amounts and references encrypted on the way.
 * build_import_commit passes the importable positions one by one to a CommitBuilder, which gathers
 * the entries and remembers what it has already written, so positions can share a broker or an
 * instrument. Encryption goes through encrypt_commit_field with a path naming the record and
 * field. The first failure ends the whole build, and nothing of the partial commit is returned.
 */
#include "imports/commit.h"

#include <unordered_set>
#include <utility>

#include "money/format.h"

namespace norvex::imports {
namespace {

using format::Currency;
using portfolio::Trade;
using portfolio::TradeType;

json::Value text_or_null(const std::string& text) { return text.empty() ? json::Value(nullptr) : json::Value(text); }

json::Value optional_or_null(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value code(Currency currency) { return json::Value(format::currency_code(currency)); }

// Collects the entries over all positions of one import. It holds the key by reference, so the key
// must outlive it. After a failed add_position the entries gathered so far remain inside, and the
// builder is to be dropped, as build_import_commit does.
class CommitBuilder {
public:
    CommitBuilder(const crypto::PersonalKey& key, std::uint64_t account_id) : key_(key), account_id_(account_id) {}

    // Reads the broker, instrument and holding without checking that they are there;
    // build_import_commit tests that with resolved before the call. The group may be absent.
    Result<void, std::string> add_position(const PreparedPosition& position) {
        // The flag is tested first, so an id is marked as written only when there is an entry to
        // write. Two positions under the same new broker give one broker entry.
        if (position.creates_broker && first(position.broker->id)) {
            auto entry = broker_entry(*position.broker);
            if (!entry) return fail(std::move(entry).error());
            commit_.brokers.push_back(std::move(*entry));
        }
        if (position.group && position.creates_group && first(position.group->id)) {
            auto entry = group_entry(*position.group);
            if (!entry) return fail(std::move(entry).error());
            commit_.groups.push_back(std::move(*entry));
        }
        const portfolio::Instrument& instrument = *position.instrument;
        // A new instrument carries its income country in its own entry; the separate country entry
        // is for one that already exists. The "country/" prefix keeps that mark apart from the
        // plain instrument id.
        if (position.creates_instrument) {
            if (first(instrument.id)) {
                auto entry = instrument_entry(instrument);
                if (!entry) return fail(std::move(entry).error());
                commit_.instruments.push_back(std::move(*entry));
            }
        } else if (position.source_country_proposed && first("country/" + instrument.id)) {
            if (instrument.extras->income_country) {
                json::Object entry;
                entry.insert("id", instrument.id);
                entry.insert("income_country", *instrument.extras->income_country);
                commit_.instrument_countries.push_back(std::move(entry));
            }
        }
        if (position.creates_holding && first(position.holding->id)) {
            commit_.holdings.push_back(holding_entry(position));
        }
        // Trades are not checked for repeats: each importable row gives its own entry, whether or
        // not the position's other records were written for an earlier position.
        for (const PreparedTransaction& row : position.transactions) {
            if (!row.importable()) continue;
            auto entry = trade_entry(*row.trade, position);
            if (!entry) return fail(std::move(entry).error());
            commit_.trades.push_back(std::move(*entry));
        }
        return {};
    }

    // Callable only on an rvalue, since it moves the commit out and leaves the builder spent.
    ImportCommit take() && { return std::move(commit_); }

private:
    // True the first time a key is seen. Brokers, groups, instruments and holdings share the one
    // set, so their ids have to differ across kinds as well.
    bool first(const std::string& key) { return emitted_.insert(key).second; }

    Result<std::string, std::string> encrypted(const std::string& path, std::string_view text, bool pad) const {
        return encrypt_commit_field(key_, account_id_, path, text, pad);
    }

    // None for an empty text, which is then not encrypted at all.
    Result<std::optional<std::string>, std::string> encrypted_or_null(const std::string& path, const std::string& text,
                                                                      bool pad) const {
        if (text.empty()) return std::optional<std::string>();
        auto field = encrypted(path, text, pad);
        if (!field) return fail(std::move(field).error());
        return std::optional<std::string>(std::move(*field));
    }

    Result<json::Value, std::string> broker_entry(const portfolio::Broker& broker) const {
        const std::string prefix = "brokers/" + broker.id + "/";
        // The display name is encrypted even when empty, while an empty account name or label
        // becomes null. All three are ready before the entry is begun.
        auto display_name = encrypted(prefix + "display_name", broker.display_name, false);
        if (!display_name) return fail(std::move(display_name).error());
        auto account_name = encrypted_or_null(prefix + "account_name", broker.account_name, false);
        if (!account_name) return fail(std::move(account_name).error());
        auto account_label = encrypted_or_null(prefix + "account_label", broker.account_label, false);
        if (!account_label) return fail(std::move(account_label).error());
        json::Object entry;
        entry.insert("id", broker.id);
        entry.insert("display_name_encrypted", std::move(*display_name));
        entry.insert("account_name_encrypted", optional_or_null(*account_name));
        entry.insert("account_label_encrypted", optional_or_null(*account_label));
        entry.insert("legal_entity", text_or_null(broker.legal_entity));
        entry.insert("entity_country", text_or_null(broker.entity_country));
        entry.insert("base_currency", code(broker.base_currency));
        return json::Value(std::move(entry));
    }

    Result<json::Value, std::string> group_entry(const portfolio::PortfolioGroup& group) const {
        auto name = encrypted("portfolio/groups/" + group.id + "/name", group.name, false);
        if (!name) return fail(std::move(name).error());
        json::Object entry;
        entry.insert("id", group.id);
        entry.insert("name_encrypted", std::move(*name));
        return json::Value(std::move(entry));
    }

    // Only the name is encrypted here; the rest, such as the ticker, ISIN and countries, is
    // written as plain values.
    Result<json::Value, std::string> instrument_entry(const portfolio::Instrument& instrument) const {
        auto name = encrypted_or_null("portfolio/instruments/" + instrument.id + "/name", instrument.name, false);
        if (!name) return fail(std::move(name).error());
        json::Object entry;
        entry.insert("id", instrument.id);
        entry.insert("ticker", instrument.listing.ticker);
        entry.insert("exchange", instrument.listing.exchange);
        entry.insert("currency", code(instrument.listing.currency));
        entry.insert("asset_type", instrument.asset_type);
        entry.insert("isin", optional_or_null(instrument.extras->isin));
        entry.insert("issuer_country", optional_or_null(instrument.extras->issuer_country));
        entry.insert("income_country", optional_or_null(instrument.extras->income_country));
        entry.insert("name_encrypted", optional_or_null(*name));
        entry.insert("preferred_price", instrument.preferred_price);
        return json::Value(std::move(entry));
    }

    // Links the records by id alone. Nothing is encrypted, so unlike the other entry methods it
    // has no failure to report.
    static json::Value holding_entry(const PreparedPosition& position) {
        json::Object entry;
        entry.insert("id", position.holding->id);
        entry.insert("broker_id", position.broker->id);
        entry.insert("group_id", position.group ? json::Value(position.group->id) : json::Value(nullptr));
        entry.insert("instrument_id", position.instrument->id);
        return json::Value(std::move(entry));
    }

    Result<json::Value, std::string> trade_entry(const Trade& trade, const PreparedPosition& position) const {
        const bool sale = trade.type == TradeType::Sell;
        const Currency listing = position.instrument->listing.currency;
        // The kind of trade is part of each path: the units of a sale with id "a1" go under
        // "portfolio/sales/a1/units", those of a purchase under "portfolio/purchases/a1/units".
        const std::string prefix = std::string("portfolio/") + (sale ? "sales/" : "purchases/") + trade.id + "/";
        json::Object entry;
        entry.insert("id", trade.id);
        entry.insert("holding_id", position.holding->id);
        entry.insert("type", sale ? "sell" : "buy");
        entry.insert("sequence", trade.sequence);
        entry.insert("listing_currency", code(listing));
        entry.insert("traded_on", trade.traded_on);
        entry.insert("settled_on", text_or_null(trade.settled_on));
        struct Field {
            const char* member;
            const char* name;
            const std::string* text;
        };
        // These three are encrypted even when empty and are padded, so that short and long numbers
        // up to PADDED_FIELD_WIDTH have the same plaintext length.
        for (const Field& field : {Field{"units_encrypted", "units", &trade.units},
                                   Field{"unit_price_encrypted", "unit_price", &trade.unit_price},
                                   Field{"commission_encrypted", "commission", &trade.commission}}) {
            auto value = encrypted(prefix + field.name, *field.text, true);
            if (!value) return fail(std::move(value).error());
            entry.insert(field.member, std::move(*value));
        }
        auto reference = encrypted_or_null(prefix + "reference", trade.reference, false);
        if (!reference) return fail(std::move(reference).error());
        entry.insert("reference_encrypted", optional_or_null(*reference));
        // A purchase ends here: the sale members are left out of its entry, not set to null.
        if (!sale) return json::Value(std::move(entry));
        if (auto added = add_sale_members(entry, trade, listing, prefix); !added) return fail(std::move(added).error());
        return json::Value(std::move(entry));
    }

    Result<void, std::string> add_sale_members(json::Object& entry, const Trade& trade, Currency listing,
                                               const std::string& prefix) const {
        // Tested before anything else because the snapshot is dereferenced further down; a sale
        // without one fails the whole import.
        if (!trade.tax_snapshot) return fail(std::string(MISSING_SALE_TAX_MESSAGE));
        auto withheld = encrypted(prefix + "withheld", trade.withheld_or_zero(), true);
        if (!withheld) return fail(std::move(withheld).error());
        entry.insert("withheld_encrypted", std::move(*withheld));
        entry.insert("execution_currency", code(trade.execution_currency.value_or(listing)));
        auto rate = encrypted(prefix + "execution_rate", trade.execution_rate, true);
        if (!rate) return fail(std::move(rate).error());
        entry.insert("execution_rate_encrypted", std::move(*rate));
        // The currency alone decides whether there is an extra fee. The three members go together,
        // all filled or all null, so a sale entry has the same set of members either way.
        if (trade.extra_fee_currency) {
            auto fee = encrypted(prefix + "extra_fee", trade.extra_fee, true);
            if (!fee) return fail(std::move(fee).error());
            auto fee_rate = encrypted(prefix + "extra_fee_rate", trade.extra_fee_rate, true);
            if (!fee_rate) return fail(std::move(fee_rate).error());
            entry.insert("extra_fee_currency", code(*trade.extra_fee_currency));
            entry.insert("extra_fee_encrypted", std::move(*fee));
            entry.insert("extra_fee_rate_encrypted", std::move(*fee_rate));
        } else {
            entry.insert("extra_fee_currency", nullptr);
            entry.insert("extra_fee_encrypted", nullptr);
            entry.insert("extra_fee_rate_encrypted", nullptr);
        }
        // The snapshot is encrypted as its JSON text and, unlike the amounts, not padded.
        auto snapshot = encrypted(prefix + "tax", trade.tax_snapshot->write_json(), false);
        if (!snapshot) return fail(std::move(snapshot).error());
        entry.insert("tax_snapshot_encrypted", std::move(*snapshot));
        return {};
    }

    const crypto::PersonalKey& key_;
    std::uint64_t account_id_;
    std::unordered_set<std::string> emitted_;
    ImportCommit commit_;
};

// What the commit relies on; a prepared import from elsewhere that breaks it
// is refused rather than read past.
bool resolved(const PreparedPosition& position) { return position.broker && position.instrument && position.holding; }

constexpr std::string_view UNRESOLVED_POSITION_MESSAGE = "Invalid or unexpected import fields.";

}  // namespace

Result<std::string, std::string> encrypt_commit_field(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                      std::string_view path, std::string_view text, bool pad) {
    std::string plaintext(text);
    // Padding only lengthens: "12.5" gets spaces up to the width, a longer text keeps its size.
    // The spaces become part of the encrypted text, so a reader gets them back after decryption.
    if (pad && plaintext.size() < PADDED_FIELD_WIDTH) plaintext.resize(PADDED_FIELD_WIDTH, ' ');
    auto field = crypto::encrypt_field(key, account_id, path, plaintext);
    if (!field) return fail(std::string(crypto::error_message(field.error())));
    return std::move(*field);
}

Result<ImportCommit, std::string> build_import_commit(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                      std::uint64_t context_account_id,
                                                      const PreparedImport& prepared) {
    // Compared before any encryption, so no field is encrypted under an account other than the
    // context's.
    if (account_id != context_account_id) return fail(std::string(OTHER_ACCOUNT_MESSAGE));
    CommitBuilder builder(key, account_id);
    for (const PreparedPosition& position : prepared.positions) {
        // Skipped before the resolved test, so a position that is not to be imported may lack its
        // broker, instrument or holding without failing the rest.
        if (!position.importable()) continue;
        if (!resolved(position)) return fail(std::string(UNRESOLVED_POSITION_MESSAGE));
        if (auto added = builder.add_position(position); !added) return fail(std::move(added).error());
    }
    ImportCommit commit = std::move(builder).take();
    // New brokers or holdings alone do not make an import: a commit that gathered such entries but
    // no trade is refused too.
    if (commit.trades.empty()) return fail(std::string(NOTHING_TO_IMPORT_MESSAGE));
    return commit;
}

}  // namespace norvex::imports
