#include "support/fake_norvex_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/jobs/account_data.h"
#include "api/jobs/planning.h"
#include "api/jobs/profile.h"
#include "api/jobs/session.h"
#include "planning/inventory.h"
#include "support/job_testing.h"
#include "support/sample_portfolio.h"

namespace norvex {
namespace {

using api::ApiErrorKind;
using norvex::testing::FakeAccount;
using norvex::testing::FakeNorvexServer;

template <class T>
T run(asio::awaitable<T> job) {
    return testing::job_result(std::move(job));
}

TEST(FakeNorvexServer, SignsInKeepsAnImportedKeyCheckAndForgetsTheTokenOnSignOut) {
    FakeNorvexServer server{FakeAccount{}};
    const FakeAccount account = server.account();

    // A wrong password is reported as Http, unlike the refused token at the end of this test,
    // which is Unauthorized.
    auto wrong = run(jobs::login(server.base_url(), account.email, std::make_shared<SecretString>("nope"), Locale::En));
    EXPECT_EQ(wrong.error().kind, ApiErrorKind::Http);

    // The space before the address must not prevent the sign-in.
    auto signed_in = run(jobs::login(server.base_url(), " " + account.email,
                                     std::make_shared<SecretString>(account.password), Locale::En));
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().message;
    EXPECT_EQ(signed_in->token.view(), account.token);
    EXPECT_EQ(signed_in->session.user.id, account.id);
    EXPECT_FALSE(signed_in->session.personal_key_check.has_value());

    const std::string check = testing::key_check(account);
    ASSERT_TRUE(run(jobs::import_personal_key(server.client(), account.id, check)).has_value());
    // A restored session is read from the server, so finding the check here shows that the import
    // was kept there and not just on the client.
    auto restored = run(jobs::restore_session(server.base_url(), SecretString(account.token), Locale::En));
    ASSERT_TRUE(restored.has_value());
    ASSERT_TRUE(restored->personal_key_check.has_value());
    // Matched against the key and the account id, which proves that the kept check still belongs
    // to this key.
    EXPECT_TRUE(crypto::key_check_matches(account.key, account.id, *restored->personal_key_check));

    // Signing out has to come last: it ends the token that the steps above rely on.
    EXPECT_TRUE(run(jobs::sign_out(server.client())).has_value());
    EXPECT_EQ(run(jobs::restore_session(server.base_url(), SecretString(account.token), Locale::En)).error().kind,
              ApiErrorKind::Unauthorized);
}

// The id is fixed, so repeated calls describe one record with another amount. The revision is the
// one the write is based on, with 0 for an item not saved yet.
inventory::Item cash(std::string amount, std::uint64_t revision) {
    inventory::Item item;
    item.id = "a-new";
    item.type = "bank account";
    item.name = "Savings";
    item.amount = std::move(amount);
    item.currency = format::Currency::EUR;
    item.liquidity = inventory::Liquidity::Liquid;
    item.revision = revision;
    return item;
}

jobs::InventoryRequest save_request(const FakeAccount& account, const inventory::Item& item) {
    auto payload = inventory::encode_item_payload(account.key, account.id, inventory::ItemKind::Asset, item);
    EXPECT_TRUE(payload.has_value());
    // The last value tells a change from a creation. Revision 0 gives false and the save goes out
    // as a POST; revision 1 gives true and it goes out as a PUT, as the route counts further down
    // show.
    return {jobs::InventoryKind::Asset, item.id, jobs::SaveInventoryItem{*payload, item.revision != 0}};
}

std::vector<inventory::Item> loaded_assets(FakeNorvexServer& server) {
    const FakeAccount account = server.account();
    auto data = run(jobs::load_account_data(server.client(), server.session(), account.key,
                                            std::make_shared<std::atomic<bool>>(false)));
    EXPECT_TRUE(data.has_value()) << data.error().message;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed load is recorded
    // above and yields an empty list. A caller that expects no assets still fails in that case.
    return data ? data->inventory.assets : std::vector<inventory::Item>{};
}

FakeAccount keyed_account() {
    FakeAccount account;
    // The check is computed from the account itself, so the account has to exist first.
    account.personal_key_check = testing::key_check(account);
    return account;
}

TEST(FakeNorvexServer, KeepsWhatIsWrittenBumpsItsRevisionAndForgetsWhatIsDeleted) {
    FakeNorvexServer server{keyed_account()};
    const FakeAccount account = server.account();

    ASSERT_TRUE(run(jobs::save_inventory_item(server.client(), save_request(account, cash("1500.25", 0)))));
    std::vector<inventory::Item> assets = loaded_assets(server);
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].name, "Savings");
    EXPECT_EQ(assets[0].amount, "1500.25");
    EXPECT_EQ(assets[0].revision, 1u);

    // Based on revision 1, which the first save produced; accepting it moves the item to 2, the
    // revision the deletion below must name.
    ASSERT_TRUE(run(jobs::save_inventory_item(server.client(), save_request(account, cash("1600", 1)))));
    assets = loaded_assets(server);
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].amount, "1600");
    EXPECT_EQ(assets[0].revision, 2u);

    jobs::InventoryRequest deletion{jobs::InventoryKind::Asset, "a-new", jobs::DeleteInventoryItem{account.id, 2}};
    ASSERT_TRUE(run(jobs::save_inventory_item(server.client(), deletion)));
    EXPECT_TRUE(loaded_assets(server).empty());
}

TEST(FakeNorvexServer, RefusesAStaleRevisionWith409AndChangesNothing) {
    FakeNorvexServer server{keyed_account()};
    const FakeAccount account = server.account();
    ASSERT_TRUE(run(jobs::save_inventory_item(server.client(), save_request(account, cash("10", 0)))));
    ASSERT_TRUE(run(jobs::save_inventory_item(server.client(), save_request(account, cash("20", 1)))));
    // A snapshot taken after the two accepted saves, with the item at 20 and revision 2; the
    // refused writes must leave exactly this.
    const FakeAccount before = server.account();

    // Both saves were based on revision 1, which the first one replaced.
    auto stale_save = run(jobs::save_inventory_item(server.client(), save_request(account, cash("30", 1))));
    // Nothing in this test has brought the scenario to revision 5, so this write is out of date as
    // well.
    auto stale_scenario = run(jobs::save_doomsday_scenario(server.client(), account.id, "v1.x.y", 5));
    auto stale_delete = run(jobs::save_inventory_item(
        server.client(), {jobs::InventoryKind::Asset, "a-new", jobs::DeleteInventoryItem{account.id, 1}}));
    for (const auto* error : {&stale_save.error(), &stale_delete.error()}) {
        EXPECT_EQ(error->kind, ApiErrorKind::Conflict);
        EXPECT_EQ(error->message, "This record was changed in the meantime. Reload and try again.");
    }
    EXPECT_EQ(stale_scenario.error().kind, ApiErrorKind::Conflict);
    EXPECT_EQ(server.account().assets, before.assets);
    EXPECT_EQ(server.account().doomsday_scenario, before.doomsday_scenario);
}

TEST(FakeNorvexServer, RefusesUnknownTokensAndAnswersUnknownPathsWith404) {
    FakeNorvexServer server{keyed_account()};
    auto stranger = api::NorvexClient::create(server.base_url(), SecretString("someone-else"), Locale::En);
    ASSERT_TRUE(stranger.has_value());
    EXPECT_EQ(run(jobs::restore_session(server.base_url(), SecretString("someone-else"), Locale::En)).error().kind,
              ApiErrorKind::Unauthorized);
    // Sent with the signed-in client, so the refusal is about the path and not the token.
    auto unknown = run(server.client().send(api::Method::Get, "/api/v1/nothing-here", std::nullopt));
    EXPECT_EQ(unknown.error().kind, ApiErrorKind::NotFound);
}

TEST(FakeNorvexServer, FailsHoldsAndCountsARouteAsTold) {
    FakeNorvexServer server{keyed_account()};
    const FakeAccount account = server.account();
    // The failure is used up by one request: the same POST succeeds further down.
    server.fail_route("POST", "/api/v1/assets", 500, "{\"message\":\"Disk full.\"}");
    auto failed = run(jobs::save_inventory_item(server.client(), save_request(account, cash("10", 0))));
    EXPECT_EQ(failed.error().kind, ApiErrorKind::Http);
    EXPECT_TRUE(server.account().assets.empty());

    server.hold_route("PUT", "/api/v1/assets/*");
    ASSERT_TRUE(run(jobs::save_inventory_item(server.client(), save_request(account, cash("10", 0)))));
    // Spawned, not run to its end here: the answer is held until the release below, and waiting
    // for it first would block the test.
    auto handle = runtime::spawn(jobs::save_inventory_item(server.client(), save_request(account, cash("11", 1))));
    // Waiting makes sure the request has reached the server before the account is read. The
    // revision is still 1, so a held write is not applied until its route is released.
    ASSERT_TRUE(server.wait_until_held("PUT", "/api/v1/assets/*"));
    EXPECT_EQ(server.account().assets[0].revision, 1u);
    server.release_route("PUT", "/api/v1/assets/*");
    auto outcome = testing::wait_for(handle);
    ASSERT_TRUE(outcome && outcome->has_value() && outcome->value().has_value());
    EXPECT_EQ(server.account().assets[0].revision, 2u);
    // The failed POST counts too: one refused and one accepted.
    EXPECT_EQ(server.count("POST", "/api/v1/assets"), 2u);
    EXPECT_EQ(server.count("PUT", "/api/v1/assets/*"), 1u);
}

// A large answer is written once and sent as kept, but only while the
// account stays as it was: a write through a request or an edit makes the
// next answer say what the account holds now, and a kept answer is no way
// past the token check.
TEST(FakeNorvexServer, SendsALargeAnswerAsKeptOnlyUntilTheAccountChanges) {
    FakeAccount wide = keyed_account();
    // The listings bring the portfolio's answer over 1 MiB, the size asserted below.
    testing::add_unused_listings(wide, 5000);
    FakeNorvexServer server{wide};
    const auto portfolio = [&] {
        auto answer = run(server.client().send(api::Method::Get, "/api/v1/portfolio", std::nullopt));
        EXPECT_TRUE(answer.has_value());
        return answer ? std::string(answer->view()) : std::string();
    };
    // Writes the account's portfolio afresh at each call, so it gives the expected text after
    // every change.
    const auto written = [&] { return portfolio::wire_portfolio_record().write_json(server.account().portfolio); };
    const std::string first = portfolio();
    // Guards the test itself: with a smaller answer the checks below would pass without touching
    // the kept copy.
    ASSERT_GE(first.size(), std::size_t{1} << 20) << "an answer the server keeps";
    EXPECT_EQ(first, written());
    EXPECT_EQ(portfolio(), first);

    // The removal names two revisions, one for the listing's details and one for its price feed.
    json::Object removal;
    removal.insert("details_revision", json::Value(std::uint64_t{1}));
    removal.insert("price_feed_revision", json::Value(std::uint64_t{0}));
    ASSERT_TRUE(run(server.client().send(api::Method::Delete, "/api/v1/portfolio/instruments/listing-0",
                                         json::Value(std::move(removal)))));
    const std::string after_request = portfolio();
    EXPECT_EQ(after_request.find("\"listing-0\""), std::string::npos);
    EXPECT_EQ(after_request, written());

    // An edit goes past the request handling, so it is a second way for the account to change and
    // must also retire the kept answer.
    server.edit([](FakeAccount& account) { account.portfolio.instruments.back().asset_type = "bond"; });
    EXPECT_EQ(portfolio(), written());
    EXPECT_NE(portfolio(), after_request);

    // Asked while a large answer has just been served, so a server that looked for a kept answer
    // before checking the token would fail here.
    auto stranger = api::NorvexClient::create(server.base_url(), SecretString("someone-else"), Locale::En);
    ASSERT_TRUE(stranger.has_value());
    EXPECT_EQ(run(stranger->send(api::Method::Get, "/api/v1/portfolio", std::nullopt)).error().kind,
              ApiErrorKind::Unauthorized);
}

}  // namespace
}  // namespace norvex
