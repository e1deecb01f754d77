#pragma once
// The large sample account (2,000 holdings of 50 trades, 5,000 income
// entries in one year, 500 assets and debts), made once for every benchmark
// of the program, and its whole account load through the client as the
// view starts it.

#include <string>

#include "api/jobs/account_data.h"
#include "base/result.h"
#include "support/sample_account.h"

namespace norvex::bench {

const testing::FakeAccount& large_sample();
// Through a stand-in server of its own on loopback HTTPS.
Result<jobs::AccountData, std::string> load_large_sample();

}  // namespace norvex::bench
