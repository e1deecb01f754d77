#pragma once
// The account's portfolio context after it was merged and decrypted with
// the personal key: what the import review resolves a proposal against and
// what the context export writes out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exchange_rates.h"
#include "pending_imports.h"
#include "portfolio.h"
#include "tax.h"

namespace norvex::imports {

struct DecryptedContext {
    std::string area = "portfolio";
    std::string detail;
    std::string snapshot_revision;
    std::string financial_revision;
    std::vector<portfolio::Broker> brokers;
    std::vector<portfolio::PortfolioGroup> groups;
    std::vector<portfolio::Instrument> instruments;
    std::vector<portfolio::PortfolioHolding> holdings;
    std::string tax_residence;  // may be empty
    tax::TaxSettings tax_settings;
    pending_imports::ContextScope scope;
    std::optional<exchange_rates::ExchangeRates> exchange_rates;
    std::uint64_t account_id = 0;
    std::uint32_t schema_version = 2;
    bool history_complete = false;
    bool complete = true;

    bool operator==(const DecryptedContext&) const = default;
};

}  // namespace norvex::imports
