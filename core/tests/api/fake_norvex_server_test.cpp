#include "support/fake_norvex_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/jobs/profile.h"
#include "api/jobs/session.h"
#include "support/job_testing.h"

namespace norvex {
namespace {

using api::ApiErrorKind;
using testing::FakeAccount;
using testing::FakeNorvexServer;

template <class T>
T run(asio::awaitable<T> job) {
    auto outcome = testing::run_job(std::move(job));
    EXPECT_TRUE(outcome.has_value() && outcome->has_value());
    return std::move(**outcome);
}

TEST(FakeNorvexServer, SignsInKeepsAnImportedKeyCheckAndForgetsTheTokenOnSignOut) {
    FakeNorvexServer server{FakeAccount{}};
    const FakeAccount account = server.account();

    auto wrong = run(jobs::login(server.base_url(), account.email, std::make_shared<SecretString>("nope"), Locale::En));
    EXPECT_EQ(wrong.error().kind, ApiErrorKind::Http);

    auto signed_in = run(jobs::login(server.base_url(), " " + account.email,
                                     std::make_shared<SecretString>(account.password), Locale::En));
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().message;
    EXPECT_EQ(signed_in->token.view(), account.token);
    EXPECT_EQ(signed_in->session.user.id, account.id);
    EXPECT_FALSE(signed_in->session.personal_key_check.has_value());

    const std::string check = testing::key_check(account);
    ASSERT_TRUE(run(jobs::import_personal_key(server.client(), account.id, check)).has_value());
    auto restored = run(jobs::restore_session(server.base_url(), SecretString(account.token), Locale::En));
    ASSERT_TRUE(restored.has_value());
    ASSERT_TRUE(restored->personal_key_check.has_value());
    EXPECT_TRUE(crypto::key_check_matches(account.key, account.id, *restored->personal_key_check));

    EXPECT_TRUE(run(jobs::sign_out(server.client())).has_value());
    EXPECT_EQ(run(jobs::restore_session(server.base_url(), SecretString(account.token), Locale::En)).error().kind,
              ApiErrorKind::Unauthorized);
}

}  // namespace
}  // namespace norvex
