/*
 * Runs the jobs that save new records against an in-process fake server and checks what a save
 * reports when its answer is lost, refused as a conflict or refused otherwise. Two tables, one for
 * plain creates and one for creates followed by changed values, reduce each kind of record to the
 * same few callables, so one loop can cover them. A test arms a failure on the server, sends
 * through the fixture, then reads the server's account to count what was really stored. The armed
 * failures are taken to be used up by one request each, so they must be set just before the send
 * they are for. Within a test the server keeps its records from case to case, so tests that store
 * something give each case an id of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "api/jobs/creates.h"
#include "api/jobs/planning.h"
#include "api/jobs/portfolio.h"
#include "json/reader.h"
#include "support/fake_norvex_server.h"
#include "support/job_testing.h"
#include "support/sample_account.h"

namespace norvex {
namespace {

using api::ApiError;
using api::ApiErrorKind;
using api::NorvexClient;
using jobs::ApiResult;
using jobs::NewRecord;
using Kind = NewRecord::Kind;
using testing::FakeAccount;

// Lets jobs that answer with a value fit the one `send` signature of the tables: the value is
// dropped on success and the error is passed on untouched, so the tests can still compare its kind
// and message.
template <class T>
asio::awaitable<ApiResult<void>> without_answer(asio::awaitable<ApiResult<T>> job) {
    // The job is moved because an awaitable can be awaited once only; as a by-value parameter it
    // lives in this coroutine's frame until then.
    ApiResult<T> result = co_await std::move(job);
    if (!result) co_return fail(std::move(result).error());
    co_return ApiResult<void>{};
}

// The new record's body: a stored record of the kind copied under the new
// id as not stored yet, which the stand-in takes as it takes the program's.
json::Value copied(json::Value stored, const std::string& id) {
    // The value has to be an object, since the pointer is dereferenced unchecked. The copy leaves
    // the sample's own record as it was.
    json::Object body = *stored.as_object();
    body.insert("id", json::Value(id));
    body.insert("revision", json::Value(std::uint64_t{0}));
    return body;
}

// The fake account keeps its brokers as a response body and not as records, so they are parsed
// anew on each call. The result is a temporary: a reference to its front is good only within the
// same expression.
std::vector<portfolio::WireBroker> brokers_of(const FakeAccount& account) {
    return *portfolio::WireBroker::read_list_body(account.brokers_body);
}

// Finds the first entry of the wanted sort: one with a holding id is a dividend, one without is
// plain income. The reference points into `account`, which has to outlive it.
const income::WireIncomeEntry& income_entry(const FakeAccount& account, bool dividend) {
    for (const auto& [year, response] : account.income) {
        for (const income::WireIncomeEntry& entry : response.entries) {
            if (entry.holding_id.has_value() == dividend) return entry;
        }
    }
    // A sample without such an entry stops the test here, rather than letting it go on with a
    // made-up body.
    throw std::runtime_error("the sample has no such income entry");
}

// Counts the matches instead of answering yes or no, so a test can tell a record stored twice (2)
// from one stored once (1) or not at all (0).
template <class Records>
std::size_t with_id(const Records& records, const std::string& id) {
    return static_cast<std::size_t>(
        std::count_if(records.begin(), records.end(), [&](const auto& record) { return record.id == id; }));
}

// A create of one kind as the program sends it, and where the stand-in
// keeps what it stored.
struct CreateCase {
    // Shown in the trace of a failing case.
    std::string name;
    // Also passed to the look-up, which needs it to know where such a record would be stored.
    Kind kind;
    std::string method;
    // The route as the fake server matches it, where `*` stands for a path segment that varies,
    // such as the record's id.
    std::string route;
    std::string lookup;  // the route the look-up reads
    // Builds the body from the given account and returns the job that sends it under the given id.
    // Every kind ends in a result without a value, whatever its own job answers with.
    std::function<asio::awaitable<ApiResult<void>>(NorvexClient, const FakeAccount&, const std::string&)> send;
    // How many records of the id the account holds, read from the server's side and not from an
    // answer.
    std::function<std::size_t(const FakeAccount&, const std::string&)> stored;
    // Stays 0 for the other kinds, which `create` turns into an empty list of years.
    std::int32_t year = 0;  // an income entry's
};

// The order of the cases matters: tests pick the asset as the front and others by index, 2 being
// the income entry, 3 the broker and 6 the trade. A new case belongs at the end, or those indexes
// have to move with it.
std::vector<CreateCase> create_cases() {
    // Shared by assets and debts, which differ only in the list the model comes from and the kind
    // in the request. `kind` is captured by value because the inner lambda outlives this function.
    const auto item = [](jobs::InventoryKind kind) {
        return [kind](NorvexClient client, const FakeAccount& account, const std::string& id) {
            const auto& items = kind == jobs::InventoryKind::Asset ? account.assets : account.debts;
            // The id goes both beside the body and inside it. The closing `false` says that the
            // item does not exist yet, which makes this a create.
            jobs::InventoryRequest request{kind, id,
                                           jobs::SaveInventoryItem{
                                               copied(inventory::wire_item_record().to_value(items.front()), id), false}};
            return jobs::save_inventory_item(std::move(client), std::move(request));
        };
    };
    // Entries are filed by year, so the count adds up all years; a second copy under another year
    // would show as 2.
    const auto in_income = [](const FakeAccount& account, const std::string& id) {
        std::size_t found = 0;
        for (const auto& [year, response] : account.income) found += with_id(response.entries, id);
        return found;
    };
    // Trades and dividends are stored inside their holdings. `list` picks which of the two to
    // search, and every holding is searched, so a copy filed under the wrong one is counted too.
    const auto in_holdings = [](auto list) {
        return [list](const FakeAccount& account, const std::string& id) {
            std::size_t found = 0;
            for (const auto& holding : account.portfolio.holdings) found += with_id(list(holding), id);
            return found;
        };
    };
    // Needed only for the year of the income case: the first four characters of the entry's date
    // are taken, so 2025-03-09 would give 2025. The server is seeded from the same sample, so that
    // year matches the body sent later.
    const FakeAccount sample = testing::sample_account();
    return {
        {"asset", Kind::Asset, "POST", "/api/v1/assets", "/api/v1/assets", item(jobs::InventoryKind::Asset),
         [](const FakeAccount& a, const std::string& id) { return with_id(a.assets, id); }},
        {"debt", Kind::Debt, "POST", "/api/v1/debts", "/api/v1/debts", item(jobs::InventoryKind::Debt),
         [](const FakeAccount& a, const std::string& id) { return with_id(a.debts, id); }},
        {"income entry", Kind::IncomeEntry, "PUT", "/api/v1/income/*", "/api/v1/income",
         [](NorvexClient client, const FakeAccount& account, const std::string& id) {
             // `false` asks for an entry without a holding; one with a holding would be a
             // dividend, which has a case of its own below.
             json::Value body = copied(income::wire_income_entry_record().to_value(income_entry(account, false)), id);
             return jobs::save_income_form(std::move(client), jobs::SaveIncomeEntry{id, std::move(body)});
         },
         in_income, std::stoi(income_entry(sample, false).received_on.substr(0, 4))},
        {"broker", Kind::Broker, "PUT", "/api/v1/brokers/*", "/api/v1/brokers",
         [](NorvexClient client, const FakeAccount& account, const std::string& id) {
             // The temporary list of brokers lives until the end of this statement, long enough
             // for its front to be written into a value.
             json::Value body = copied(portfolio::wire_broker_record().to_value(brokers_of(account).front()), id);
             return without_answer(jobs::save_broker(std::move(client), id, std::move(body)));
         },
         [](const FakeAccount& a, const std::string& id) { return with_id(brokers_of(a), id); }},
        {"group", Kind::Group, "PUT", "/api/v1/portfolio/groups/*", "/api/v1/portfolio",
         [](NorvexClient client, const FakeAccount& account, const std::string& id) {
             // A group's body carries neither id nor revision: the id travels in the route, and
             // the `true` passed to the job marks it as new.
             json::Object body;
             body.insert("name_encrypted", json::Value(account.portfolio.groups.front().name_encrypted));
             return without_answer(jobs::save_group(std::move(client), id, true, std::move(body)));
         },
         [](const FakeAccount& a, const std::string& id) { return with_id(a.portfolio.groups, id); }},
        {"holding", Kind::Holding, "PUT", "/api/v1/portfolio/holdings/*", "/api/v1/portfolio",
         [](NorvexClient client, const FakeAccount& account, const std::string& id) {
             const portfolio::WirePortfolioHolding& model = account.portfolio.holdings.front();
             // The new holding refers to a broker and an instrument the account already has,
             // borrowed from its first holding, so the server has both to point at.
             json::Object body;
             body.insert("broker_id", json::Value(model.broker_id));
             body.insert("instrument_id", json::Value(model.instrument_id));
             return jobs::save_holding(std::move(client), id, jobs::HoldingSaveMode::Create, std::move(body));
         },
         [](const FakeAccount& a, const std::string& id) { return with_id(a.portfolio.holdings, id); }},
        {"trade", Kind::Trade, "PUT", "/api/v1/portfolio/holdings/*/*/*", "/api/v1/portfolio",
         [](NorvexClient client, const FakeAccount& account, const std::string& id) {
             // The trade is filed under the holding it was copied from, so the first holding of
             // the sample needs at least one transaction.
             const portfolio::WirePortfolioHolding& holding = account.portfolio.holdings.front();
             json::Value trade = copied(portfolio::wire_trade_record().to_value(holding.transactions.front()), id);
             // Besides its own revision of 0 a trade carries the revision of the holding's ledger,
             // read from the account at the time of sending.
             trade.as_object()->insert("ledger_revision", json::Value(holding.ledger_revision));
             return jobs::save_trade(std::move(client), holding.id, id, false,
                                     jobs::TradeSaveRequest(std::move(trade)));
         },
         in_holdings([](const portfolio::WirePortfolioHolding& h) { return h.transactions; })},
        {"dividend", Kind::Dividend, "PUT", "/api/v1/income/*", "/api/v1/portfolio",
         [](NorvexClient client, const FakeAccount& account, const std::string& id) {
             // A dividend is sent as an income entry with a holding id, on the income route, but
             // it is looked up in the portfolio and counted inside the holdings.
             json::Value body = copied(income::wire_income_entry_record().to_value(income_entry(account, true)), id);
             return jobs::save_dividend(std::move(client), id, jobs::DividendSaveRequest(std::move(body)));
         },
         in_holdings([](const portfolio::WirePortfolioHolding& h) { return h.dividends; })},
    };
}

// Gives each test a fresh server with the sample account, and a `create` that runs a case the way
// a form's save does: the send wrapped in the look-up that decides what its failure means.
class Creates : public ::testing::Test {
protected:
    // The create of the case, through the look-up that settles it.
    ApiResult<void> create(const CreateCase& c, const std::string& id) {
        // Only an income entry needs years, because its look-up reads one year at a time: year
        // 2025 gives the list {2025}, year 0 an empty list.
        NewRecord record{c.kind, id, c.year == 0 ? std::vector<std::int32_t>{} : std::vector{c.year}};
        // The send is handed over as a job, not as a result, so `create_or_find` is the one to
        // await it and can act on how it failed.
        return testing::job_result(
            jobs::create_or_find(server.client(), std::move(record), c.send(server.client(), server.account(), id)));
    }

    // Seeded anew for each test; all cases of one test share it.
    testing::FakeNorvexServer server{testing::sample_account()};
};

// The stand-in stores the record and its answer is lost on the way: the
// message does not say nothing was saved, and saving again (refused by the
// server, which has the record) finds it and counts as done, without a
// second record.
TEST_F(Creates, ACreateWhoseAnswerWasLostIsFoundWhenSentAgain) {
    for (const CreateCase& c : create_cases()) {
        SCOPED_TRACE(c.name);
        // The kind's number keeps the ids of the cases apart, so the count for one case never
        // includes a record left by another.
        const std::string id = "lost-" + std::to_string(static_cast<int>(c.kind));
        // Holds for the first create only; the second one has to reach the server and be refused
        // by it for having the record.
        server.lose_answer(c.method, c.route);
        const ApiResult<void> first = create(c, id);
        ASSERT_FALSE(first);
        // The kind and the message are compared together, as the message is what tells the user
        // that the outcome is unknown.
        EXPECT_EQ(first.error(), (ApiError{ApiErrorKind::Unavailable, std::string(jobs::CREATE_UNANSWERED_MESSAGE)}));
        EXPECT_EQ(c.stored(server.account(), id), 1u) << "the server stored it all the same";

        // Several kinds share the portfolio look-up and the server counts over the whole test, so
        // the check is for growth since this point and not for a fixed number.
        const std::size_t lookups = server.count("GET", c.lookup);
        const ApiResult<void> again = create(c, id);
        EXPECT_TRUE(again) << (again ? "" : again.error().message);
        EXPECT_GT(server.count("GET", c.lookup), lookups) << "the refusal was checked against what is stored";
        EXPECT_EQ(c.stored(server.account(), id), 1u) << "not added twice";
    }
}

// A conflict where the record is not stored is the server's to tell: it
// comes back as it was given, so the form says that nothing was added.
TEST_F(Creates, AConflictWithNothingStoredStandsAsTheServerGaveIt) {
    const std::string refusal = R"({"message":"Refused as a conflict."})";
    for (const CreateCase& c : create_cases()) {
        SCOPED_TRACE(c.name);
        const std::string id = "refused-" + std::to_string(static_cast<int>(c.kind));
        // The armed refusal answers in place of the server's own handling, so nothing is stored
        // and the look-up that follows finds nothing.
        server.fail_route(c.method, c.route, 409, refusal);
        const std::size_t lookups = server.count("GET", c.lookup);
        const ApiResult<void> answer = create(c, id);
        ASSERT_FALSE(answer);
        // The server's own text has to come through word for word; a text of the client's here
        // would hide the reason for the conflict.
        EXPECT_EQ(answer.error(), (ApiError{ApiErrorKind::Conflict, "Refused as a conflict."}));
        EXPECT_GT(server.count("GET", c.lookup), lookups);
        EXPECT_EQ(c.stored(server.account(), id), 0u);
    }
}

// When the look-up itself fails, nothing is known: the message claims
// neither that the record is there nor that it is not, and the form may save
// again. A look-up the server no longer authorizes still ends the session.
TEST_F(Creates, ALookUpThatFailsClaimsNothing) {
    const std::vector<CreateCase> cases = create_cases();
    struct LookupFailure {
        int status;
        ApiError expected;
    };
    // Each look-up failure is answered with the same body, "Signed out.". For 500 and 404 that
    // text must give way to the unchecked message, while for 401 it must come through, with the
    // kind that ends the session.
    const std::vector<LookupFailure> failures = {
        {500, {ApiErrorKind::Unavailable, std::string(jobs::CREATE_UNCHECKED_MESSAGE)}},
        {404, {ApiErrorKind::Unavailable, std::string(jobs::CREATE_UNCHECKED_MESSAGE)}},
        {401, {ApiErrorKind::Unauthorized, "Signed out."}},
    };
    // One case for each of four look-up routes: assets, income, brokers and portfolio. The other
    // kinds read the portfolio too, except debts, whose route works like that of assets.
    for (const CreateCase& c : {cases[0], cases[2], cases[3], cases[6]}) {
        for (const LookupFailure& failure : failures) {
            SCOPED_TRACE(c.name + " " + std::to_string(failure.status));
            // The create has to be refused as a conflict first, since without that no look-up
            // would be made and the second failure would stay unused.
            server.fail_route(c.method, c.route, 409);
            server.fail_route("GET", c.lookup, failure.status, R"({"message":"Signed out."})");
            // One id serves all rounds because every create here is refused and none leaves a
            // record behind.
            const ApiResult<void> answer = create(c, "unchecked");
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), failure.expected);
        }
    }
}

// Only a conflict is looked into and only a lost answer is said to be
// unknown: any other refusal is the server's own.
TEST_F(Creates, OtherRefusalsPassUnchangedWithoutALookUp) {
    // Taken by value: the list is a temporary and is gone after this statement.
    const CreateCase asset = create_cases().front();
    // The 404 and 401 also occur as look-up failures in the test above; here they answer the
    // create itself and must not be mistaken for that.
    for (const int status : {422, 404, 401, 500}) {
        SCOPED_TRACE(status);
        server.fail_route(asset.method, asset.route, status, R"({"message":"Refused."})");
        const std::size_t lookups = server.count("GET", asset.lookup);
        const ApiResult<void> answer = create(asset, "refused");
        ASSERT_FALSE(answer);
        EXPECT_NE(answer.error().kind, ApiErrorKind::Conflict);
        // The server did answer, so the message for a lost answer would be untrue here, even for a
        // 500.
        EXPECT_NE(answer.error().message, jobs::CREATE_UNANSWERED_MESSAGE);
        // Equal counts show that no look-up was made for this refusal.
        EXPECT_EQ(server.count("GET", asset.lookup), lookups);
    }
}

// An income entry is looked for in every year a create of it was sent for:
// its date may have moved to another year between the lost try and the next.
TEST_F(Creates, AnIncomeEntryIsLookedForInEveryYearItWasSentFor) {
    // Index 2 of the table is the income entry, the one kind with a year.
    const CreateCase entry = create_cases()[2];
    server.lose_answer(entry.method, entry.route);
    ASSERT_FALSE(create(entry, "moved-entry"));
    // A year in which the entry is not stored: an entry of 2025 is first asked for in 2026 alone.
    const std::int32_t other_year = entry.year + 1;
    const ApiResult<bool> in_other_year =
        testing::job_result(jobs::record_stored(server.client(), {Kind::IncomeEntry, "moved-entry", {other_year}}));
    // Two separate questions: the result says whether the look-up worked, the value inside it
    // whether the record was found. A year without the entry is a working look-up that answers no.
    ASSERT_TRUE(in_other_year);
    EXPECT_FALSE(*in_other_year);
    // The year without the entry comes first, so the search has to go on after a miss to find it
    // in the second.
    const ApiResult<bool> in_both = testing::job_result(
        jobs::record_stored(server.client(), {Kind::IncomeEntry, "moved-entry", {other_year, entry.year}}));
    ASSERT_TRUE(in_both);
    EXPECT_TRUE(*in_both);
}


// A body of each kind that can be edited from a create's own body, with one
// readable member that the later try changes and where the stand-in keeps it.
struct EditCase {
    std::string name;
    Kind kind;
    std::string method;
    std::string route;
    // The body of the first try, built from the account as it stands at the call.
    std::function<json::Value(const FakeAccount&, const std::string&)> body;
    // Has to be stored in readable form and be accepted by the server with the edited value, as
    // the tests compare it directly.
    std::string member;
    std::string edited;  // the member's value in the later try
    // Sends both the create and the later edit. Where the two need different calls, it tells them
    // apart by the members of the body.
    std::function<asio::awaitable<ApiResult<void>>(NorvexClient, const std::string&, json::Value)> send;
    // The member as stored, for each record of the id.
    std::function<std::vector<std::string>(const FakeAccount&, const std::string&)> stored;
};

// Like `with_id`, but returns the member of each match, so one comparison covers both how many
// records there are and what they hold.
template <class Records, class Member>
std::vector<std::string> members_of(const Records& records, const std::string& id, Member member) {
    std::vector<std::string> found;
    for (const auto& record : records) {
        if (record.id == id) found.push_back(member(record));
    }
    return found;
}

std::vector<EditCase> edit_cases() {
    // Both callables are captured by copy, since the returned lambda lives on in the table after
    // this function has ended.
    const auto in_holdings = [](auto list, auto member) {
        return [=](const FakeAccount& account, const std::string& id) {
            std::vector<std::string> found;
            for (const auto& holding : account.portfolio.holdings) {
                for (std::string& value : members_of(list(holding), id, member)) found.push_back(std::move(value));
            }
            return found;
        };
    };
    return {
        {"asset", Kind::Asset, "POST", "/api/v1/assets",
         [](const FakeAccount& a, const std::string& id) {
             return copied(inventory::wire_item_record().to_value(a.assets.front()), id);
         },
         "type", "vehicle",
         [](NorvexClient client, const std::string& id, json::Value body) {
             // A body that still has its id is a create; without one it is taken as an edit of the
             // item stored under `id`.
             const bool exists = !body.as_object()->contains("id");
             return jobs::save_inventory_item(
                 std::move(client), {jobs::InventoryKind::Asset, id, jobs::SaveInventoryItem{std::move(body), exists}});
         },
         [](const FakeAccount& a, const std::string& id) {
             return members_of(a.assets, id, [](const auto& item) { return item.type; });
         }},
        {"income entry", Kind::IncomeEntry, "PUT", "/api/v1/income/*",
         [](const FakeAccount& a, const std::string& id) {
             // The edited date lies in 2023 and can move the entry to another year, so `stored`
             // below reads every year and not just the first one.
             return copied(income::wire_income_entry_record().to_value(income_entry(a, false)), id);
         },
         "received_on", "2023-04-05",
         [](NorvexClient client, const std::string& id, json::Value body) {
             return jobs::save_income_form(std::move(client), jobs::SaveIncomeEntry{id, std::move(body)});
         },
         [](const FakeAccount& a, const std::string& id) {
             std::vector<std::string> found;
             for (const auto& [year, response] : a.income) {
                 for (std::string& date : members_of(response.entries, id, [](const auto& e) { return e.received_on; })) {
                     found.push_back(std::move(date));
                 }
             }
             return found;
         }},
        {"trade", Kind::Trade, "PUT", "/api/v1/portfolio/holdings/*/*/*",
         [](const FakeAccount& a, const std::string& id) {
             const portfolio::WirePortfolioHolding& holding = a.portfolio.holdings.front();
             // Same body as the trade of the create table, with the ledger revision of the moment
             // it is built.
             json::Value trade = copied(portfolio::wire_trade_record().to_value(holding.transactions.front()), id);
             trade.as_object()->insert("ledger_revision", json::Value(holding.ledger_revision));
             return trade;
         },
         "settled_on", "2026-01-07",
         [](NorvexClient client, const std::string& id, json::Value body) {
             // `send` is given no account, so the holding's id comes from a new copy of the
             // sample. This relies on the sample giving the same first holding each time, the one
             // the body was built from.
             return jobs::save_trade(std::move(client), testing::sample_account().portfolio.holdings.front().id, id,
                                     false, jobs::TradeSaveRequest(std::move(body)));
         },
         in_holdings([](const auto& h) { return h.transactions; },
                     [](const portfolio::WireTrade& t) { return t.settled_on.value_or(""); })},
        {"dividend", Kind::Dividend, "PUT", "/api/v1/income/*",
         [](const FakeAccount& a, const std::string& id) {
             // Sent on the income route but read back from the holdings' dividends, as in the
             // create table.
             return copied(income::wire_income_entry_record().to_value(income_entry(a, true)), id);
         },
         "received_on", "2025-02-03",
         [](NorvexClient client, const std::string& id, json::Value body) {
             return jobs::save_dividend(std::move(client), id, jobs::DividendSaveRequest(std::move(body)));
         },
         in_holdings([](const auto& h) { return h.dividends; },
                     [](const portfolio::WireDividend& d) { return d.received_on; })},
        {"group", Kind::Group, "PUT", "/api/v1/portfolio/groups/*",
         [](const FakeAccount& a, const std::string&) {
             // The name is the only member, and so also the one that the later try changes.
             json::Object body;
             body.insert("name_encrypted", json::Value(a.portfolio.groups.front().name_encrypted));
             return json::Value(std::move(body));
         },
         "name_encrypted", "v1.AAAAAAAAAAAAAAAA.edited",
         [](NorvexClient client, const std::string& id, json::Value body) {
             // A create's body has no revision, while an edit has to name the one it replaces; its
             // presence therefore decides between creating and changing the group.
             const bool creating = !body.as_object()->contains("revision");
             return without_answer(jobs::save_group(std::move(client), id, creating, std::move(body)));
         },
         [](const FakeAccount& a, const std::string& id) {
             return members_of(a.portfolio.groups, id, [](const auto& g) { return g.name_encrypted; });
         }},
    };
}

// Adds the second half of a save: when the refused create turns out to be stored already, the edit
// brings the form's present values onto it.
class CreateEdits : public Creates {
protected:
    // The create of `body` through the look-up, with the edit that brings
    // it onto a record found stored.
    jobs::SettledSave<void> save(const EditCase& c, const std::string& id, json::Value body) {
        NewRecord record{c.kind, id};
        // The look-up gets every year the account has, and 2023, where the edited date belongs.
        // Without that year an entry moved there could not be found.
        if (c.kind == Kind::IncomeEntry) {
            for (const auto& [year, response] : server.account().income) record.years.push_back(year);
            record.years.push_back(2023);
        }
        // The sender is kept inside the edit and runs only once the record was found, so it holds
        // copies of the case, the client and the id. The body is copied too, as the create below
        // needs the same values.
        jobs::EditOfFound<void> edit = jobs::edit_by_resending<void>(
            c.kind, body, [c, client = server.client(), id](json::Value edited) { return c.send(client, id, std::move(edited)); });
        return testing::job_result(jobs::settle_create(server.client(), std::move(record),
                                                       c.send(server.client(), id, body), std::move(edit)));
    }
    // The same body with one member replaced. It is built anew from the account after the first
    // try, so a trade carries the ledger revision the holding has by then.
    json::Value later(const EditCase& c, const std::string& id) {
        json::Value body = c.body(server.account(), id);
        body.as_object()->insert(c.member, json::Value(c.edited));
        return body;
    }
};

// The first try is stored and its answer lost; the later try carries other
// values: the server refuses it as a conflict, the record is found, and the
// later values are stored onto it as an edit, in the one record.
TEST_F(CreateEdits, ALaterTryWithOtherValuesIsSavedOntoTheFoundRecord) {
    for (const EditCase& c : edit_cases()) {
        SCOPED_TRACE(c.name);
        const std::string id = "edited-" + std::to_string(static_cast<int>(c.kind));
        server.lose_answer(c.method, c.route);
        ASSERT_FALSE(save(c, id, c.body(server.account(), id)).result);
        // Exactly one record has to be there before `front()` is read below.
        ASSERT_EQ(c.stored(server.account(), id).size(), 1u);
        // If the sample already held the edited value, the final check would pass without any
        // edit.
        ASSERT_NE(c.stored(server.account(), id).front(), c.edited);

        const jobs::SettledSave<void> again = save(c, id, later(c, id));
        EXPECT_TRUE(again.result) << (again.result ? "" : again.result.error().message);
        // Tells a save that changed a found record from one whose create simply went through.
        EXPECT_TRUE(again.edited_found);
        // Comparing the whole list checks two things: the new value is stored, and there is no
        // second record with the old one.
        EXPECT_EQ(c.stored(server.account(), id), std::vector<std::string>{c.edited});
    }
}

// The edit of the found record is refused: its refusal is what the save
// answers, marked as the edit's, and the record keeps the first try's values.
TEST_F(CreateEdits, ARefusedEditIsTheSavesAnswer) {
    // 503 arrives as the general Http kind, while 409 and 401 have kinds of their own.
    const std::vector<std::pair<int, ApiErrorKind>> refusals = {
        {409, ApiErrorKind::Conflict}, {503, ApiErrorKind::Http}, {401, ApiErrorKind::Unauthorized}};
    for (const EditCase& c : edit_cases()) {
        for (const auto& [status, kind] : refusals) {
            SCOPED_TRACE(c.name + " " + std::to_string(status));
            // The status is part of the id because the first try's record stays on the server:
            // each kind runs three times and needs a new record each time.
            const std::string id = "refused-" + std::to_string(static_cast<int>(c.kind)) + "-" + std::to_string(status);
            server.lose_answer(c.method, c.route);
            ASSERT_FALSE(save(c, id, c.body(server.account(), id)).result);
            const std::vector<std::string> first = c.stored(server.account(), id);
            // A group is changed with PATCH. An asset is created with POST on the list but changed
            // with PUT on its own path. The other kinds use one method and route for both.
            const std::string edit_method = c.kind == Kind::Group ? "PATCH" : "PUT";
            const std::string edit_route = c.kind == Kind::Asset ? c.route + "/*" : c.route;
            // A create on the edit's own route is refused as a conflict first,
            // as the server refuses it on its own.
            if (edit_method == c.method && edit_route == c.route) server.fail_route(c.method, c.route, 409);
            // Meant for the edit. On a shared route it is the second failure armed, after the 409
            // that the create uses up; for assets and groups it is the only one, and the create is
            // refused by the server for the id it already has.
            server.fail_route(edit_method, edit_route, status, R"({"message":"Refused."})");
            const jobs::SettledSave<void> again = save(c, id, later(c, id));
            ASSERT_FALSE(again.result);
            // True although the save failed: it marks the refusal as the edit's, so the caller
            // knows that the record itself exists.
            EXPECT_TRUE(again.edited_found);
            EXPECT_EQ(again.result.error().kind, kind);
            EXPECT_EQ(c.stored(server.account(), id), first);
        }
    }
}

// Without an edit (the form holds what the lost try sent) the found record
// is left as it is and nothing more is sent.
TEST_F(CreateEdits, WithoutAnEditTheFoundRecordIsLeftAsItIs) {
    const EditCase asset = edit_cases().front();
    server.lose_answer(asset.method, asset.route);
    const std::string id = "unchanged";
    ASSERT_FALSE(save(asset, id, asset.body(server.account(), id)).result);
    const std::vector<std::string> first = asset.stored(server.account(), id);
    // Calls `settle_create` directly, because the fixture's `save` always supplies an edit; the
    // empty braces stand for none.
    const jobs::SettledSave<void> again = testing::job_result(
        jobs::settle_create(server.client(), NewRecord{Kind::Asset, id},
                            asset.send(server.client(), id, asset.body(server.account(), id)), {}));
    EXPECT_TRUE(again.result);
    // The record was found, but nothing was edited, so the mark stays off while the save still
    // counts as done.
    EXPECT_FALSE(again.edited_found);
    // Counted over the whole test, which is exact because the server is new and this test expects
    // no edit at all.
    EXPECT_EQ(server.count("PUT", "/api/v1/assets/*"), 0u);
    EXPECT_EQ(asset.stored(server.account(), id), first);
}

}  // namespace
}  // namespace norvex
