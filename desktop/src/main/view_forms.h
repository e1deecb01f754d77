#pragma once
// The records of the pages and dialogs that the root view holds. A dialog is
// open exactly while its record is present in the view; each record grows
// with the page or dialog that edits it.

#include <cstdint>
#include <optional>
#include <string>

#include "format.h"
#include "secret.h"

namespace norvex {

struct InventoryItemForm {};
struct IncomeEntryForm {};
struct PriceForm {};
struct BrokerForm {};
struct HoldingForm {};
struct TradeForm {};
struct DividendForm {};
struct GroupsEditor {};

// The price history dialog is open while it names an instrument.
struct PriceHistoryPager {
    std::string instrument_id;
};

struct TaxSettingsForm {
    // The tax settings could not be read; the page cannot be saved then.
    std::optional<std::string> load_error;
};

struct IntegrationsForm {
    std::string error;
    // The key of a connection just created, shown once.
    SecretString new_integration_key;
    bool loading = false;
    bool busy = false;
};

// The runway card's what-if amounts; absent means the loaded figure.
struct RunwayScenario {
    std::optional<std::string> spending;
    std::optional<std::string> active_income;
    std::optional<std::string> passive_income;
};

struct DoomsdayDraft {
    std::string monthly_spending;
    std::string active_income;
    std::string passive_income;
    std::string investment_passive;
    format::Currency currency = format::Currency::EUR;
    std::uint32_t schema_version = 1;
};

// The profile page's lines: an error and a success text for each of its
// three forms, and the account deletion's error.
struct ProfileTexts {
    std::string name_error;
    std::string name_message;
    std::string password_error;
    std::string password_message;
    std::string email_error;
    std::string email_message;
    std::string delete_account_error;
};

}  // namespace norvex
