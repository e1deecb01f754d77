#pragma once
// The sample account: a made-up person, Eszter Varga, with realistic but
// invented data, made by one generator with a fixed seed, so every run and
// every machine gets the same account and the same figures; only the
// exchange-rate histories reach the day it is made (the next day's rate
// provisional), as the product server's do. It is given in the stored form
// the stand-in server keeps, sealed with its own personal key.
//
// Small: three brokers (Hungary, Romania, United States), 14 holdings in
// three groups plus one ungrouped, listings in EUR, HUF, RON and USD, about
// 180 trades from 2022 to 2026 with partial sales at a gain and at a loss,
// dividends with withholding tax, income entries in 2024-2026 and a monthly
// spending, five assets and two debts, a tax residence in Hungary until
// 2024-06-30 and in Romania after it with broker rules, a saved doomsday
// scenario, price providers and one connector. Large (benchmarks only):
// 2,000 holdings of 50 trades, 5,000 income entries in one year and 500
// inventory items. Wide (memory programs only): the small sample and
// WIDE_LISTINGS listings that no holding refers to, each with no more than
// a listing needs (about 50 MB of answers).

#include <string_view>

#include "support/fake_norvex_server.h"
#include "tax/tax.h"

namespace norvex::testing {

enum class SampleSize { Small, Large, Wide };

inline constexpr int WIDE_LISTINGS = 80000;

inline constexpr std::string_view SAMPLE_EMAIL = "eszter.varga@example.com";
inline constexpr std::string_view SAMPLE_PASSWORD = "sample-portfolio-2026";
inline constexpr std::string_view SAMPLE_PERSONAL_KEY =
    "5a3c9e1f07b2d4866c1e0f9a2b7d3c5e8f1a4b6c9d2e7f0a3b5c8d1e4f7a0b2c";
// The day the sample's prices and latest rates were taken.
inline constexpr std::string_view SAMPLE_AS_OF = "2026-12-01";

// The sample account with its key remembered nowhere: sign in with the
// e-mail and password, unlock with SAMPLE_PERSONAL_KEY.
FakeAccount sample_account(SampleSize size = SampleSize::Small);
// Its residence periods and broker rules, as its tax settings hold them.
tax::TaxSettings sample_tax_settings();

}  // namespace norvex::testing
