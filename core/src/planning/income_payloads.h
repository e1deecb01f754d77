#pragma once
// The income dialog's form state and the encrypted request bodies that save
// an income entry or the monthly spending.
//
// Pure functions apart from the system's random source (new ids, nonces).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "planning/income.h"
#include "security/crypto.h"

namespace norvex::income {

// An income type the dialog offers, with the classification it proposes.
struct IncomeType {
    std::string_view type;
    IncomeClassification proposed;
};

// "dividend" and "capital gain" lines come from the portfolio and are not
// saved through the dialog.
inline constexpr std::array<IncomeType, 7> INCOME_TYPES = {{
    {"salary", IncomeClassification::Active},
    {"freelance", IncomeClassification::Active},
    {"business income", IncomeClassification::Active},
    {"rental income", IncomeClassification::Passive},
    {"bank interest", IncomeClassification::Passive},
    {"pension", IncomeClassification::Passive},
    {"other", IncomeClassification::Active},
}};

// The proposed classification of a dialog type; none for any other text.
std::optional<IncomeClassification> proposed_classification(std::string_view type);

// The income dialog's fields.
struct IncomeEntryDraft {
    std::string id;
    std::string source;
    std::string type;
    std::string amount;
    std::string received_on;
    std::uint64_t revision = 0;
    bool passive = false;
    Currency currency = Currency::EUR;

    bool operator==(const IncomeEntryDraft&) const = default;

    // A new salary entry received on `date`, with a fresh random id; fails
    // only when the system's random source does.
    static Result<IncomeEntryDraft, std::string> new_today(Currency currency, std::string_view date);
    static IncomeEntryDraft from_report_entry(const ReportEntry& entry);
};

// The monthly-spending form's values.
struct MonthlySpendingForm {
    std::string amount;
    std::uint64_t revision = 0;
    Currency currency = Currency::EUR;
};

// The body of PUT /api/v1/income/{id}, or the form's message.
Result<json::Value, std::string> encode_income_entry_payload(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                             const IncomeEntryDraft& draft, std::string_view today);

// The body of the monthly-spending save (the currency goes into the path).
Result<json::Value, std::string> encode_monthly_spending_payload(const crypto::PersonalKey& key,
                                                                 std::uint64_t account_id,
                                                                 const MonthlySpendingForm& form);

}  // namespace norvex::income
