// The brokers of an account decoded: their details, and the withholding
// each applies to the account's country of tax residence, as of a day and
// over time for the sales.
#include "portfolio/decode.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "base/text.h"
#include "json/codec.h"
#include "portfolio/decode_fields.h"
#include "tax/calculator.h"

// The country-code list, generated from resources/country-codes.json.
namespace norvex::embedded {
// Opens each broker's encrypted fields with one shared opener and works out which withholding
// answer applies to the account's residence. The residence is settled first, because each broker's
// answers are grouped by residence and the account's own group gives the withholding in force and
// the newest treatment, while the groups together give the sale periods. decode_each_broker sets a
// broker that fails aside with its message; decode_brokers runs the same pass and turns the first
// such message into a failure of the whole.
extern const std::string_view country_codes;
}  // namespace norvex::embedded

namespace norvex::portfolio {

namespace {

using Message = std::string;
using decode_fields::message;
using decode_fields::open;
using decode_fields::open_trimmed;
using decode_fields::stable_sort_by;

constexpr std::string_view RESIDENCE_MESSAGE = "Check your country of tax residence in tax settings.";
constexpr std::string_view BROKER_DETAILS_MESSAGE = "Could not verify broker details.";
constexpr std::string_view RESIDENCE_PATH = "profile/tax-residence";

// A list that cannot be read leaves the set empty, so no residence passes the check and decoding
// the brokers fails with the residence message. The transparent comparator lets a string_view be
// looked up without building a string.
const std::set<std::string, std::less<>>& country_codes() {
    // Built once; every thread only reads it afterwards.
    static const std::set<std::string, std::less<>> codes = [] {
        auto read = json::read_json(embedded::country_codes, json::set_of(json::text));
        std::set<std::string, std::less<>> set;
        if (read) set.insert(read->begin(), read->end());
        return set;
    }();
    return codes;
}

// Does not fail: a code that matches none of the listed currencies, an empty or lower-case one
// included, gives EUR.
Currency currency_of_code(std::string_view code) {
    for (Currency currency : format::ALL_CURRENCIES) {
        if (format::currency_code(currency) == code) return currency;
    }
    return Currency::EUR;
}

}  // namespace

bool is_known_country_code(std::string_view code) { return country_codes().contains(code); }

namespace {

// Points into the caller's wire records, which must outlive it; only the decrypted residence is
// owned.
struct OpenTreatment {
    const WireBrokerTreatment* wire;
    std::string residence;
};

// One residence's withholding history, oldest first.
using History = std::vector<const OpenTreatment*>;

// A later answer replaces the previous one when it repeats it, or when the
// previous one was to take effect only after the new one was recorded.
std::map<std::string, History> withholding_histories(const std::vector<OpenTreatment>& treatments) {
    std::map<std::string, History> histories;
    for (const OpenTreatment& treatment : treatments) {
        History& history = histories[treatment.residence];
        if (!history.empty()) {
            const WireBrokerTreatment& last = *history.back()->wire;
            // Days compare as text. With the last answer recorded on day 30 to take effect on day
            // 60, a different one recorded on day 40 removes it, since 60 > 40; one recorded on
            // day 70 leaves it in place. Only the last entry is looked at: after a removal, the
            // one before it is not compared with the new answer.
            if (last.withholding == treatment.wire->withholding ||
                (last.effective_from && *last.effective_from > treatment.wire->recorded_on)) {
                history.pop_back();
            }
        }
        // The history keeps the address of an element of `treatments`, so that vector must not
        // grow or be sorted again while the histories are in use.
        history.push_back(&treatment);
    }
    return histories;
}

std::vector<tax::BrokerSalePeriod> sale_periods(const std::map<std::string, History>& histories) {
    std::vector<tax::BrokerSalePeriod> periods;
    for (const auto& [residence, history] : histories) {
        // Newest first within each residence; the index is tested before it is decremented, so the
        // unsigned count stops after entry 0.
        for (std::size_t i = history.size(); i-- > 0;) {
            const WireBrokerTreatment& entry = *history[i]->wire;
            // An answer without an effective day starts on the day it was recorded, except the
            // oldest, which gets an empty start that sorts before every day. Two such answers
            // recorded on days 10 and 30 give periods from 30 and from "".
            std::string from = entry.effective_from.value_or(i == 0 ? std::string() : entry.recorded_on);
            periods.push_back(tax::BrokerSalePeriod{residence, std::move(from), entry.withholding});
        }
    }
    return periods;
}

Result<Broker, Message> decode_broker(crypto::FieldOpener& opener, const std::string& residence, std::string_view as_of,
                                      const WireBroker& wire) {
    std::vector<OpenTreatment> treatments;
    treatments.reserve(wire.treatments.size());
    for (const WireBrokerTreatment& treatment : wire.treatments) {
        // Each answer's residence opens under the same path as the account's own, not under a path
        // of the broker.
        auto treatment_residence = open(opener, RESIDENCE_PATH, {}, treatment.residence_encrypted);
        if (!treatment_residence) return fail(message("Could not verify broker treatment."));
        treatments.push_back(OpenTreatment{&treatment, std::move(*treatment_residence)});
    }
    // Must come before the histories are built: they compare each answer with the one before it
    // and keep pointers into this vector. Answers of equal revision stay in the server's order, so
    // the later one counts as newer.
    std::stable_sort(treatments.begin(), treatments.end(), [](const OpenTreatment& a, const OpenTreatment& b) {
        return a.wire->revision < b.wire->revision;
    });
    const std::map<std::string, History> histories = withholding_histories(treatments);

    Broker broker;
    const auto own = histories.find(residence);
    // With no answer for this residence, the withholding and the treatment keep their defaults;
    // the sale periods below still cover the other residences.
    if (own != histories.end()) {
        const History& history = own->second;
        for (std::size_t i = history.size(); i-- > 0;) {
            const WireBrokerTreatment& entry = *history[i]->wire;
            // The newest answer already in force wins, and one without an effective day counts as
            // in force. With an undated answer followed by one from day 60, day 59 gives the
            // undated one and day 60 the later.
            if (!entry.effective_from || std::string_view(*entry.effective_from) <= as_of) {
                broker.withholding = entry.withholding;
                break;
            }
        }
        // The newest answer is reported even when its effective day is still to come, so its
        // withholding can differ from the one in force chosen above.
        const WireBrokerTreatment& newest = *history.back()->wire;
        BrokerTreatment treatment{newest.withholding, newest.effective_from.value_or(""), ""};
        if (newest.note_encrypted) {
            // The revision is part of the path, so the note is opened as belonging to exactly this
            // answer.
            const std::string path = "brokers/" + wire.id + "/treatments/" + std::to_string(newest.revision) + "/note";
            auto note = open(opener, path, {}, *newest.note_encrypted);
            if (!note) return fail(message(BROKER_DETAILS_MESSAGE));
            treatment.note = std::move(*note);
        }
        broker.treatment = std::move(treatment);
    }
    broker.sale_periods = sale_periods(histories);

    const std::string prefix = "brokers/" + wire.id + "/";
    auto display_name = open(opener, prefix, "display_name", wire.display_name_encrypted);
    if (!display_name) return fail(message(BROKER_DETAILS_MESSAGE));
    broker.display_name = std::move(*display_name);
    // The last member marks an amount, whose padding is trimmed after opening; the two account
    // texts are kept exactly as decrypted.
    const std::tuple<const std::optional<std::string>*, std::string*, std::string_view, bool> optional_fields[] = {
        {&wire.account_name_encrypted, &broker.account_name, "account_name", false},
        {&wire.account_label_encrypted, &broker.account_label, "account_label", false},
        {&wire.sale_fee_rate_encrypted, &broker.sale_fee_rate, "sale_fee_rate", true},
    };
    for (const auto& [encrypted, target, name, amount] : optional_fields) {
        // An absent field leaves its target at the default; one that is present but does not open
        // fails the broker.
        if (!*encrypted) continue;
        auto plain = amount ? open_trimmed(opener, prefix, name, **encrypted) : open(opener, prefix, name, **encrypted);
        if (!plain) return fail(message(BROKER_DETAILS_MESSAGE));
        *target = std::move(*plain);
    }

    broker.id = wire.id;
    broker.legal_entity = wire.legal_entity.value_or("");
    broker.entity_country = wire.entity_country.value_or("");
    broker.revision = wire.revision;
    broker.base_currency = currency_of_code(wire.base_currency);
    return broker;
}

}  // namespace

Result<DecodedBrokers, std::string> decode_each_broker(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                       std::string_view tax_residence_encrypted,
                                                       const std::optional<std::string>& residence_in_force,
                                                       std::string_view as_of, const std::vector<WireBroker>& wire) {
    crypto::FieldOpener opener(key, account_id);
    // Opened even when a residence is given, so a stored one that does not open fails the answer
    // either way.
    auto stored = open(opener, RESIDENCE_PATH, {}, tax_residence_encrypted);
    if (!stored) return fail(message(RESIDENCE_MESSAGE));
    const std::string residence =
        residence_in_force && !residence_in_force->empty() ? *residence_in_force : std::move(*stored);
    // Checks whichever residence was chosen, so a stored value must be a known code too, but only
    // when it is the one used.
    if (!is_known_country_code(residence)) return fail(message(RESIDENCE_MESSAGE));

    DecodedBrokers decoded;
    decoded.brokers.reserve(wire.size());
    for (const WireBroker& wire_broker : wire) {
        auto broker = decode_broker(opener, residence, as_of, wire_broker);
        if (broker) {
            decoded.brokers.push_back(std::move(*broker));
        } else {
            decoded.unverified.push_back(UnverifiedBroker{wire_broker.id, std::move(broker).error()});
        }
    }
    // Ordered by name, then by account name, both in lower case; brokers equal in both keep the
    // server's order.
    stable_sort_by(decoded.brokers, [](const Broker& broker) {
        return std::make_pair(text::to_lower(broker.display_name), text::to_lower(broker.account_name));
    });
    return decoded;
}

Result<std::vector<Broker>, std::string> decode_brokers(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                        std::string_view tax_residence_encrypted,
                                                        const std::optional<std::string>& residence_in_force,
                                                        std::string_view as_of, const std::vector<WireBroker>& wire) {
    auto decoded = decode_each_broker(key, account_id, tax_residence_encrypted, residence_in_force, as_of, wire);
    if (!decoded) return fail(std::move(decoded).error());
    // The unverified brokers are in the server's order, so the front one is the first that failed,
    // though the brokers after it were decoded as well.
    if (!decoded->unverified.empty()) return fail(std::move(decoded->unverified.front().message));
    return std::move(decoded->brokers);
}

}  // namespace norvex::portfolio
