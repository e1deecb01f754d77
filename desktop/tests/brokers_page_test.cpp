// The brokers page and its dialog end to end: the table the stand-in server's
// brokers make, adding and editing a broker, and every way a save can end.

#include <gtest/gtest.h>

#include <string>

#include "pages/brokers/brokers_page.h"
#include "shell/shell_actions.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

// account_with_data, resident in Hungary, with one broker of its own.
testing::FakeAccount broker_account() {
    testing::FakeAccount account = testing::account_with_data();
    account.tax_residence_encrypted = testing::seal(account, "profile/tax-residence", "HU");
    account.brokers_body = R"([{"id":"b1","revision":2,"display_name_encrypted":")" +
                           testing::seal(account, "brokers/b1/display_name", "Lakeside Securities") +
                           R"(","legal_entity":"Lakeside Securities Zrt.","entity_country":"HU","base_currency":"HUF",)"
                           R"("treatments":[]}])";
    return account;
}

class BrokersPageTest : public testing::UnlockedView {
protected:
    BrokersPageTest() : UnlockedView({.account = broker_account()}) {}
    void SetUp() override {
        UnlockedView::SetUp();
        click("nav-investments-toggle");
        click("nav-sub-brokers");
    }
    BrokersPage& page() { return *view().brokers_page; }
    // Answers the save of the broker the open dialog holds.
    void answer_save(testing::CannedResponse response) {
        ASSERT_TRUE(page().broker_form);
        server_.http().route("PUT", "/api/v1/brokers/" + page().broker_form->broker.id, std::move(response));
    }
    std::size_t saves() {
        std::size_t count = 0;
        for (const auto& request : server_.http().requests()) count += request.method == "PUT";
        return count;
    }
};

TEST_F(BrokersPageTest, ListsEachBrokerWithWhatItsStatementsSay) {
    EXPECT_EQ(text_of("brk-count"), "1 broker");
    const std::string row = text_of("brk-row-b1");
    for (const char* expected :
         {"Lakeside Securities · HUF", "Lakeside Securities Zrt.", "Hungary", "needs review", "sale fee not set"}) {
        EXPECT_NE(row.find(expected), std::string::npos) << expected << " in " << row;
    }
    EXPECT_TRUE(enabled("brk-add-btn"));
    click("brk-edit-b1");
    ASSERT_TRUE(page().broker_form);
    EXPECT_EQ(page().broker_form->broker.display_name, "Lakeside Securities");
    EXPECT_EQ(text_of("brk-modal-title"), "edit broker");
    EXPECT_EQ(text_of("brk-modal-save"), "save changes");
}

TEST_F(BrokersPageTest, AddingABrokerSendsItSealedClosesAndSaysSo) {
    click("brk-add-btn");
    EXPECT_EQ(text_of("brk-modal-title"), "add broker");
    type_into("brk-modal-name", "Harbor Trading");
    type_into("brk-modal-fee", "0.25");
    click("brk-modal-country-trigger");
    click("brk-country-AT");
    click("brk-wh-no");
    answer_save(testing::json_response(200, "{}"));
    click("brk-modal-save");

    ASSERT_EQ(saves(), 1u);
    std::string body;
    for (const auto& request : server_.http().requests()) {
        if (request.method == "PUT") body = request.body;
    }
    EXPECT_EQ(body.find("Harbor Trading"), std::string::npos) << "the name leaves encrypted: " << body;
    EXPECT_NE(body.find("\"AT\""), std::string::npos) << body;
    EXPECT_FALSE(page().broker_form) << "the dialog closes";
    EXPECT_EQ(text_of("brk-message"), "Broker added.");
    click("brk-edit-b1");
    EXPECT_FALSE(shown("brk-message")) << "opening the dialog again clears the line";
}

TEST_F(BrokersPageTest, AFailedSaveKeepsTheDialogAndEveryTypedValue) {
    struct Case {
        const char* name;
        int status;
        std::string expected_error;
        bool conflict;
    };
    const Case cases[] = {
        {"changed elsewhere", 409,
         "This broker changed in another browser. Close this form to load the latest details.", true},
        {"gone", 404, "This broker changed in another browser. Close this form to load the latest details.", true},
        {"refused", 422, "Try later.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        click("brk-edit-b1");
        type_into("brk-modal-acct", "U765");
        answer_save(testing::json_response(c.status, R"({"message":"Try later."})"));
        click("brk-modal-save");
        ASSERT_TRUE(page().broker_form);
        EXPECT_EQ(text_of("brk-modal-error"), c.expected_error);
        EXPECT_EQ(page().broker_form->broker.account_name, "U765");
        EXPECT_EQ(page().broker_form->conflict, c.conflict);
        EXPECT_EQ(enabled("brk-modal-save"), !c.conflict) << "a conflict refuses further saves";
        EXPECT_EQ(text_of("brk-modal-cancel"), c.conflict ? "close" : "cancel");
        const std::size_t before = server_.http().requests().size();
        click("brk-modal-cancel");
        EXPECT_FALSE(page().broker_form);
        const bool reloaded = server_.http().requests().size() > before;
        EXPECT_EQ(reloaded, c.conflict) << "closing after a conflict loads the latest details";
    }
}

TEST_F(BrokersPageTest, AnInvalidBrokerIsNotSent) {
    click("brk-add-btn");
    type_into("brk-modal-fee", "120");
    click("brk-modal-save");
    EXPECT_EQ(saves(), 0u);
    ASSERT_TRUE(page().broker_form);
    EXPECT_FALSE(page().broker_form->error.empty());
    EXPECT_FALSE(page().broker_form->saving);
    type_into("brk-modal-name", "x");
    EXPECT_TRUE(page().broker_form->error.empty()) << "typing clears the message";
}

TEST_F(BrokersPageTest, ALateResultChangesOnlyTheFormThatStartedIt) {
    click("brk-add-btn");
    type_into("brk-modal-name", "Harbor Trading");
    testing::CannedResponse slow = testing::json_response(409, "{}");
    slow.delay = std::chrono::milliseconds(300);
    answer_save(slow);
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.brokers_page->save_broker(v, cx); });
    // The frame's close control works while saving; then another broker opens.
    act_now([](NorvexView& v, NorvexView::Cx& cx) {
        v.brokers_page->drop_broker_modal(v, cx);
        v.brokers_page->edit_broker(v, v.dashboard->portfolio->brokers.front(), cx);
    });
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(page().broker_form);
    EXPECT_EQ(page().broker_form->broker.id, "b1");
    EXPECT_FALSE(page().broker_form->conflict) << "the other broker's conflict is not this form's";
    EXPECT_TRUE(page().broker_form->error.empty());
}

TEST_F(BrokersPageTest, ShowsWhatIsMissingInsteadOfTheTable) {
    click("brk-edit-b1");
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.brokers_page->drop_broker_modal(v, cx);
        v.account->tax_residence_encrypted.reset();
        cx.notify();
    });
    EXPECT_FALSE(shown("brk-list"));
    EXPECT_EQ(text_of("brk-state-card").find("set your tax residence") != std::string::npos, true);
    EXPECT_FALSE(enabled("brk-add-btn"));
    click("brk-open-tax-settings");
    EXPECT_EQ(view().page, Page::TaxSettings);
}

class BrokersScreenshots : public testing::ViewHarness {
protected:
    BrokersScreenshots() : ViewHarness({.account = broker_account(), .real_fonts = true}) {}
};

TEST_F(BrokersScreenshots, PageAndDialog) {
    unlock();
    for (Locale locale : {Locale::En, Locale::Ro}) {
        const std::string suffix = locale == Locale::En ? "en" : "ro";
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        act([](NorvexView& v, NorvexView::Cx& cx) { shell::go_to_page(v, Page::Brokers, cx); });
        screenshot("brokers_page_" + suffix);
        click("brk-edit-b1");
        click("brk-modal-country-trigger");
        screenshot("broker_dialog_country_" + suffix);
        act([](NorvexView& v, NorvexView::Cx& cx) { v.brokers_page->drop_broker_modal(v, cx); });
    }
}

}  // namespace
}  // namespace norvex
