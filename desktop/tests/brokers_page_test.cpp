// The brokers page and its dialog end to end on the sample account: the
// table the stand-in server's brokers make, adding and editing a broker
// through to the server and back, and every way a save can end.

#include <gtest/gtest.h>

#include <string>

#include "main/task_outcomes.h"
#include "json/reader.h"
#include "json/writer.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "pages/brokers/brokers_page.h"
#include "support/sample_portfolio.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

// Kept as a std::string so that element ids such as "brk-edit-" + BAMBERG can be joined with a
// plain +.
const std::string BAMBERG(testing::SAMPLE_HU_BROKER);

class BrokersPageTest : public testing::SampleView {
protected:
    // Derived fixtures pass their own options here, because the account has to be altered before
    // the harness is built from it.
    explicit BrokersPageTest(testing::HarnessOptions options = testing::sample_options())
        : SampleView(std::move(options)) {}
    // The base class goes first, since the clicks need its window. The investments group is
    // toggled before its brokers entry is clicked.
    void SetUp() override {
        SampleView::SetUp();
        click("nav-investments-toggle");
        click("nav-sub-brokers");
    }
    BrokersPage& page() { return *view().brokers_page; }
    // Searches the portfolio of the latest load, not the open form, so a hit after a save shows
    // that the reload brought the broker back. Null when the id is not listed. The pointer leads
    // into that list, so look the broker up again after another reload.
    const portfolio::Broker* loaded(std::string_view id) {
        for (const portfolio::Broker& broker : view().dashboard->portfolio->brokers) {
            if (broker.id == id) return &broker;
        }
        return nullptr;
    }
    std::size_t saves() { return server_.count("PUT", "/api/v1/brokers/*"); }
    // Runs through all requests without stopping, so the last matching PUT wins. Empty when no
    // broker was saved.
    std::string last_save_body() {
        std::string body;
        for (const auto& request : server_.http().requests()) {
            if (request.method == "PUT" && request.target.starts_with("/api/v1/brokers/")) body = request.body;
        }
        return body;
    }
    // Selects the field's whole content before typing, so the result is exactly `text` whatever
    // stood there. The ASSERT macros need a void function, and a failure leaves only this helper,
    // not the test that called it.
    void replace_text(std::string_view id, std::string_view text) {
        ASSERT_TRUE(ui::testing::click(window(), id)) << id;
        ui::testing::press_ctrl(window(), 'a');
        ui::testing::type(window(), text);
        ASSERT_TRUE(t_.run_until_idle());
    }
};

// Builds the expected texts from the loaded records with the application's own formatters, so the
// row check follows the sample's data instead of repeating it.
TEST_F(BrokersPageTest, ListsEachBrokerWithWhatItsStatementsSay) {
    const Locale en = Locale::En;
    ASSERT_EQ(view().dashboard->portfolio->brokers.size(), 3u);
    EXPECT_EQ(text_of("brk-count"), "3 brokers");
    EXPECT_NE(text_of("brk-table-header").find("sale withholding · Romania"), std::string::npos)
        << "the residence in force on the sample's day";
    const char* answers[][2] = {{"yes", "withholds on sales"}, {"no", "no withholding on sales"}};
    for (const portfolio::Broker& broker : view().dashboard->portfolio->brokers) {
        SCOPED_TRACE(broker.id);
        const std::string row = text_of("brk-row-" + broker.id);
        // The default for an answer that is neither "yes" nor "no"; the loop below replaces it
        // when one of those two matches.
        std::string withholding = "needs review";
        for (const auto& [key, text] : answers) {
            if (broker.withholding == key) withholding = text;
        }
        for (const std::string& expected : {broker.display_name + " · " + broker.account_name, broker.legal_entity,
                                            std::string(*format::country_name(en, broker.entity_country)), withholding,
                                            format::format_percent(en, broker.sale_fee_rate)}) {
            EXPECT_NE(row.find(expected), std::string::npos) << expected << " in " << row;
        }
        EXPECT_TRUE(enabled("brk-edit-" + broker.id));
    }
    EXPECT_TRUE(enabled("brk-add-btn"));
}

// Follows one new broker all the way: typed into the form, sent by PUT, read back by the reload
// and shown as a row.
TEST_F(BrokersPageTest, AddingABrokerSendsItSealedAndListsIt) {
    click("brk-add-btn");
    EXPECT_EQ(text_of("brk-modal-title"), "add broker");
    EXPECT_EQ(text_of("brk-modal-save"), "add broker");
    EXPECT_EQ(text_of("brk-modal-country-trigger"), "select country");
    type_into("brk-modal-name", "Harbor Trading");
    type_into("brk-modal-legal", "Harbor Trading GmbH");
    type_into("brk-modal-fee", "0.25");
    click("brk-modal-country-trigger");
    click("brk-country-AT");
    click("brk-modal-curr-trigger");
    click("brk-curr-USD");
    click("brk-wh-no");
    // Read before the save, because a successful save destroys the form. The id already exists at
    // this point and is the one the broker is later found under.
    const std::string id = page().broker_form->broker.id;
    click("brk-modal-save");

    ASSERT_EQ(saves(), 1u);
    // The closing quote makes this a search for the whole value "Harbor Trading". The legal name
    // "Harbor Trading GmbH" would not match it, so the line speaks for the display name only.
    EXPECT_EQ(last_save_body().find("Harbor Trading\""), std::string::npos) << "the name leaves encrypted";
    EXPECT_FALSE(page().broker_form) << "the dialog closes";
    EXPECT_EQ(text_of("brk-message"), "Broker added.");
    EXPECT_EQ(text_of("brk-count"), "4 brokers") << "the reload lists it";
    const portfolio::Broker* added = loaded(id);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->display_name, "Harbor Trading");
    EXPECT_EQ(added->entity_country, "AT");
    EXPECT_EQ(added->base_currency, format::Currency::USD);
    EXPECT_EQ(added->withholding, "no");
    const std::string row = text_of("brk-row-" + id);
    // No account name was typed, so the row shows the currency sign after the display name.
    for (const char* expected : {"Harbor Trading · $", "Harbor Trading GmbH", "Austria", "no withholding on sales"}) {
        EXPECT_NE(row.find(expected), std::string::npos) << expected << " in " << row;
    }
    click("brk-edit-" + id);
    EXPECT_FALSE(shown("brk-message")) << "opening the dialog again clears the line";
}

TEST_F(BrokersPageTest, EditingABrokerSavesOverItsRevision) {
    click("brk-edit-" + BAMBERG);
    EXPECT_EQ(text_of("brk-modal-title"), "edit broker");
    EXPECT_EQ(text_of("brk-modal-save"), "save changes");
    EXPECT_EQ(text_of("brk-modal-country-trigger"), "Hungary");
    // The details section starts open for a broker whose treatment already holds something, so
    // that it is not overlooked.
    EXPECT_TRUE(page().broker_form->show_details) << "its treatment has an effective date";
    type_into("brk-modal-lbl", "long-term ETFs");
    replace_text("brk-modal-fee", "0.4");
    click("brk-modal-save");
    EXPECT_EQ(text_of("brk-message"), "Broker updated.");
    const portfolio::Broker* edited = loaded(BAMBERG);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->account_label, "long-term ETFs");
    // This number rests on the revision in the sample and on there being exactly one save in the
    // test.
    EXPECT_EQ(edited->revision, 3u) << "the stand-in bumped the revision";
    EXPECT_NE(text_of("brk-row-" + BAMBERG).find("long-term ETFs"), std::string::npos);
    // Compared through the stored rate, so the row has to agree with what was loaded back and not
    // just with the typed 0.4.
    EXPECT_NE(text_of("brk-row-" + BAMBERG).find(format::format_percent(Locale::En, edited->sale_fee_rate)),
              std::string::npos);
}

// The note is sealed under the number of the save that brings it and read
// back under the number the server files the answer under: the two agree
// for a broker of the sample, a new one, and the new one saved again.
TEST_F(BrokersPageTest, TheNoteOnAWithholdingAnswerComesBackAfterEachSave) {
    // Opens the dialog by `door`, writes the note and saves; the broker's id.
    auto save_note = [&](const std::string& door, std::string_view note) {
        // `door` is the id of the button that opens the dialog, which lets the same steps serve an
        // edit and an add.
        click(door);
        const std::string id = page().broker_form->broker.id;
        // Revision 0 marks a broker that was never saved. Only that one needs a name typed; the
        // others open with theirs.
        if (page().broker_form->broker.revision == 0) type_into("brk-modal-name", "Harbor Trading");
        // Clicked only while the details are closed, since the same control would fold them away
        // again.
        if (!page().broker_form->show_details) click("brk-toggle-details");
        // The note stands at the foot of the dialog, below its fold.
        for (int i = 0; i < 20 && !ui::testing::center_of(window(), "brk-modal-note"); ++i) {
            // Scrolls 120 at a time, at most 20 times or 2400 in all, and stops once the note has
            // a place in the window. If it never gets one, the click inside replace_text() reports
            // it.
            EXPECT_TRUE(ui::testing::wheel(window(), "brk-modal-scroll", 0, 120));
            EXPECT_TRUE(t_.run_until_idle());
        }
        // The third round opens with the note of the second, so the old text has to be replaced
        // and not added to.
        replace_text("brk-modal-note", note);
        click("brk-modal-save");
        // EXPECT and not ASSERT, because this lambda returns the id and ASSERT needs a void
        // function. A form still open means the save failed, and its error line says why.
        EXPECT_FALSE(page().broker_form) << text_of("brk-modal-error");
        return id;
    };
    // Looks for the note in two places, the reloaded portfolio and the reopened dialog, then
    // closes the dialog so that the next round starts with none open.
    auto expect_note_back = [&](const std::string& id, std::string_view note) {
        ASSERT_TRUE(view().dashboard->portfolio) << view().account_error;
        // A broker whose sealed text does not verify is listed here instead of in the portfolio,
        // so a wrong save number would show up at this line.
        EXPECT_TRUE(view().dashboard_details.unverified_brokers.empty());
        EXPECT_FALSE(shown("brk-state-card")) << text_of("brk-state-card");
        const portfolio::Broker* saved = loaded(id);
        ASSERT_TRUE(saved && saved->treatment);
        EXPECT_EQ(saved->treatment->note, note);
        click("brk-edit-" + id);
        EXPECT_EQ(text_of("brk-modal-note"), note) << "the dialog opens with it";
        act([](NorvexView& v, NorvexView::Cx& cx) { v.brokers_page->drop_broker_modal(v, cx); });
    };
    {
        SCOPED_TRACE("a broker of the sample");
        save_note("brk-edit-" + BAMBERG, "statement of March says 10%");
        expect_note_back(BAMBERG, "statement of March says 10%");
    }
    // Declared outside the blocks because the third round edits the broker that the second one
    // made.
    std::string added;
    {
        SCOPED_TRACE("a new broker");
        added = save_note("brk-add-btn", "first statement pending");
        expect_note_back(added, "first statement pending");
    }
    {
        SCOPED_TRACE("the new broker saved again");
        save_note("brk-edit-" + added, "confirmed on the second statement");
        expect_note_back(added, "confirmed on the second statement");
    }
    // Three from the sample and one new: saving the new broker again must not list it twice.
    EXPECT_EQ(text_of("brk-count"), "4 brokers");
}

// Runs four refusals against the same edit. Each round opens the dialog afresh from the loaded
// broker, which stays unchanged because no save gets through.
TEST_F(BrokersPageTest, AFailedSaveKeepsTheDialogAndEveryTypedValue) {
    struct Case {
        const char* name;
        int status;
        std::string expected_error;
        // Decides four things at once: the form's flag, whether save stays enabled, whether the
        // button reads "close" or "cancel", and whether closing loads the brokers again.
        bool conflict;
    };
    const std::string conflict = "This broker changed in another browser. Close this form to load the latest details.";
    // A 404 on an existing broker is treated like a 409. Every case sends the same body, but its
    // "Try later." is shown for the 422 alone; the others get the application's own wording.
    const Case cases[] = {
        {"changed elsewhere", 409, conflict, true},
        {"gone", 404, conflict, true},
        {"refused", 422, "Try later.", false},
        {"server down", 500, "The service is unavailable. Please try again.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.fail_route("PUT", "/api/v1/brokers/*", c.status, R"({"message":"Try later."})");
        click("brk-edit-" + BAMBERG);
        replace_text("brk-modal-acct", "U765");
        click("brk-modal-save");
        ASSERT_TRUE(page().broker_form);
        EXPECT_EQ(text_of("brk-modal-error"), c.expected_error);
        EXPECT_EQ(page().broker_form->broker.account_name, "U765");
        EXPECT_EQ(page().broker_form->conflict, c.conflict);
        EXPECT_EQ(enabled("brk-modal-save"), !c.conflict) << "a conflict refuses further saves";
        EXPECT_EQ(text_of("brk-modal-cancel"), c.conflict ? "close" : "cancel");
        EXPECT_FALSE(shown("brk-message")) << "no success line";
        // Counted just before closing, so only a load caused by the close itself makes the number
        // grow. The comparison must be true for a conflict and false for the other refusals.
        const std::size_t loads = server_.count("GET", "/api/v1/brokers");
        click("brk-modal-cancel");
        EXPECT_FALSE(page().broker_form);
        EXPECT_EQ(server_.count("GET", "/api/v1/brokers") > loads, c.conflict)
            << "closing after a conflict loads the latest details";
    }
    EXPECT_EQ(loaded(BAMBERG)->account_name, "TBSZ 2022") << "nothing was stored";
}

// A new broker refused as a conflict was not made: the form stays usable
// and saving again adds it.
TEST_F(BrokersPageTest, AConflictOnANewBrokerLeavesTheFormToSaveAgain) {
    // Refuses the first save only; the second one below goes through without the route being
    // reset.
    server_.fail_route("PUT", "/api/v1/brokers/*", 409);
    click("brk-add-btn");
    type_into("brk-modal-name", "Harbor Trading");
    const std::string id = page().broker_form->broker.id;
    click("brk-modal-save");
    ASSERT_TRUE(page().broker_form);
    EXPECT_EQ(text_of("brk-modal-error"), CREATE_CONFLICT_MESSAGE);
    // The same 409 on an existing broker sets this flag and blocks saving. Here there are no later
    // details to load, so the form stays as it was.
    EXPECT_FALSE(page().broker_form->conflict);
    EXPECT_TRUE(enabled("brk-modal-save"));
    EXPECT_EQ(text_of("brk-modal-cancel"), "cancel");
    EXPECT_FALSE(loaded(id));

    // Nothing is typed again: the form still holds the name and the same id, which is the one
    // looked up afterwards.
    click("brk-modal-save");
    EXPECT_FALSE(page().broker_form) << "the second save is taken";
    EXPECT_EQ(text_of("brk-message"), "Broker added.");
    ASSERT_TRUE(loaded(id));
    EXPECT_EQ(loaded(id)->display_name, "Harbor Trading");
}

// The form is sent off with no name and a fee of 120. The test asks for some message without
// fixing which field it speaks of.
TEST_F(BrokersPageTest, AnInvalidBrokerIsNotSent) {
    click("brk-add-btn");
    // Each input stands as tall as the select beside it, on the same line.
    for (const auto& [input, select] : {std::pair{"brk-modal-acct", "brk-modal-country-trigger"},
                                        std::pair{"brk-modal-lbl", "brk-modal-curr-trigger"}}) {
        const ui::Bounds a = *window().bounds_of(input);
        const ui::Bounds b = *window().bounds_of(select);
        // The same 46 as field_box::height in theme/tokens.h, written out here, so the two have to
        // change together.
        EXPECT_EQ(a.height, 46) << input;
        EXPECT_EQ(a.height, b.height) << input;
        EXPECT_EQ(a.y, b.y) << input;
    }
    type_into("brk-modal-fee", "120");
    // Taken before the failed save, to compare with the dialog's place once the error line is
    // there.
    const float top = window().bounds_of("brk-modal")->y;
    click("brk-modal-save");
    EXPECT_EQ(saves(), 0u);
    ASSERT_TRUE(page().broker_form);
    EXPECT_FALSE(text_of("brk-modal-error").empty());
    EXPECT_EQ(window().bounds_of("brk-modal")->y, top) << "the error line moves no field";
    // The error line has to end inside the scrolling part of the dialog and not below its lower
    // edge.
    EXPECT_LE(window().bounds_of("brk-modal-error")->bottom(), window().bounds_of("brk-modal-scroll")->bottom());
    EXPECT_FALSE(page().broker_form->saving);
    // The message goes at the first change to a field, even though the fee is still 120.
    type_into("brk-modal-name", "x");
    EXPECT_TRUE(page().broker_form->error.empty()) << "typing clears the message";
}

// The frame's close control works while a save runs; its result then finds
// another broker's form open, or none.
TEST_F(BrokersPageTest, ALateResultChangesOnlyTheFormThatStartedIt) {
    struct Case {
        const char* name;
        int status;  // 0: the stand-in saves it
        const char* message;
    };
    // The refusal runs first and adds nothing; the success adds one broker, which gives the count
    // of 4 at the end.
    const Case cases[] = {{"a refusal", 409, ""}, {"a success", 0, "Broker added."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status) server_.fail_route("PUT", "/api/v1/brokers/*", c.status);
        // Holds back the answer to the PUT, which leaves time to swap the form while the save is
        // under way.
        server_.hold_route("PUT", "/api/v1/brokers/*");
        click("brk-add-btn");
        type_into("brk-modal-name", "Harbor Trading");
        act_now([](NorvexView& v, NorvexView::Cx& cx) { v.brokers_page->save_broker(v, cx); });
        // Without a save under way the rest of the round would prove nothing, so the test stops
        // here if there is none.
        ASSERT_TRUE(page().broker_form->saving);
        // Closes the saving form and opens the first listed broker in one step, so the late answer
        // meets a form that did not start it.
        act_now([](NorvexView& v, NorvexView::Cx& cx) {
            v.brokers_page->drop_broker_modal(v, cx);
            v.brokers_page->edit_broker(v, v.dashboard->portfolio->brokers.front(), cx);
        });
        server_.release_route("PUT", "/api/v1/brokers/*");
        ASSERT_TRUE(t_.run_until_idle());
        ASSERT_TRUE(page().broker_form) << "the other broker's form stays open";
        // After the success the list has been loaded again, so this also relies on the new broker
        // not being put first.
        EXPECT_EQ(page().broker_form->broker.id, view().dashboard->portfolio->brokers.front().id);
        EXPECT_FALSE(page().broker_form->conflict);
        EXPECT_FALSE(page().broker_form->saving);
        EXPECT_TRUE(page().broker_form->error.empty());
        EXPECT_EQ(page().brokers_message, c.message) << "a success is still told";
        // Leaves no form open for the next round or for the final count.
        act([](NorvexView& v, NorvexView::Cx& cx) { v.brokers_page->drop_broker_modal(v, cx); });
    }
    EXPECT_EQ(view().dashboard->portfolio->brokers.size(), 4u) << "the success was saved and reloaded";
}

// Both the × and cancel close the dialog while its save runs; the save goes
// on, and its success is still told and reloaded.
TEST_F(BrokersPageTest, TheDialogClosesWhileItsSaveRuns) {
    // The count before any save; each round adds one broker, so with three in the sample the
    // rounds end at 4 and 5.
    const std::size_t listed = view().dashboard->portfolio->brokers.size();
    const char* closers[] = {"brk-modal-close", "brk-modal-cancel"};
    for (std::size_t i = 0; i < std::size(closers); ++i) {
        SCOPED_TRACE(closers[i]);
        click("brk-add-btn");
        // The closer's id goes into the name, so the two rounds save brokers that can be told
        // apart.
        type_into("brk-modal-name", std::string("Harbor ") + closers[i]);
        // Returns with the PUT still held at the server, so the dialog is closed before any answer
        // can arrive.
        ASSERT_TRUE(click_until_held("brk-modal-save", "PUT", "/api/v1/brokers/*"));
        ASSERT_TRUE(page().broker_form->saving);
        EXPECT_TRUE(enabled(closers[i]));
        ASSERT_TRUE(ui::testing::click(window(), closers[i]));
        EXPECT_FALSE(page().broker_form) << "closed while saving";
        release_held("PUT", "/api/v1/brokers/*");
        EXPECT_EQ(view().notice, "Broker added.");
        EXPECT_EQ(view().dashboard->portfolio->brokers.size(), listed + i + 1) << "saved and reloaded";
    }
}

// Choosing a currency leaves its menu as it is; choosing a withholding
// answer closes whichever menu is open.
TEST_F(BrokersPageTest, TheCurrencyMenuStaysOpenAfterAChoiceAndAWithholdingAnswerClosesIt) {
    click("brk-add-btn");
    click("brk-modal-curr-trigger");
    click("brk-curr-USD");
    EXPECT_EQ(page().broker_form->broker.base_currency, format::Currency::USD);
    EXPECT_TRUE(shown("brk-modal-curr-menu"));
    // The view's record of the open popup is checked as well as the drawn menu, since both have to
    // agree before and after the choice.
    EXPECT_EQ(view().open_popup, OpenPopup::of(OpenPopup::BrokerCurrency));
    // Called on the page directly, so that a click outside the menu cannot be what closes it.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.brokers_page->choose_withholding(v, "no", cx); });
    EXPECT_EQ(page().broker_form->withholding, "no");
    EXPECT_FALSE(view().open_popup);
    EXPECT_FALSE(shown("brk-modal-curr-menu"));
}

TEST_F(BrokersPageTest, ShowsWhatIsMissingInsteadOfTheTable) {
    act([](NorvexView& v, NorvexView::Cx& cx) {
        // Takes the residence out of the loaded account only; the server keeps it. notify() then
        // asks for a redraw, as nothing else announces the change.
        v.account->tax_residence_encrypted.reset();
        cx.notify();
    });
    EXPECT_FALSE(shown("brk-list"));
    EXPECT_NE(text_of("brk-state-card").find("set your tax residence"), std::string::npos);
    EXPECT_FALSE(enabled("brk-add-btn"));
    click("brk-open-tax-settings");
    EXPECT_EQ(view().page, Page::TaxSettings);
}

// The sample with one broker whose display name was sealed for another
// broker: it cannot be verified under this account's key.
testing::HarnessOptions with_a_broker_that_does_not_open() {
    testing::HarnessOptions options = testing::sample_options();
    testing::FakeAccount& account = options.account;
    // Parses the account's broker list, changes one field and writes the list back. The unchecked
    // dereferences rely on the sample's body being valid JSON with these fields.
    json::JsonResult<json::Value> brokers = json::parse(account.brokers_body);
    for (json::Value& broker : *brokers->as_array()) {
        // Only this broker is altered. Its new name is sealed under the path of BAMBERG, so the
        // path no longer fits the record that carries it.
        if (*broker.as_object()->find("id")->as_string() != testing::SAMPLE_US_BROKER) continue;
        *broker.as_object()->find("display_name_encrypted")->as_string() =
            testing::seal(account, "brokers/" + BAMBERG + "/display_name", "Lakeshore");
    }
    account.brokers_body = json::to_compact(*brokers);
    return options;
}

class BrokerThatDoesNotOpen : public BrokersPageTest {
protected:
    BrokerThatDoesNotOpen() : BrokersPageTest(with_a_broker_that_does_not_open()) {}
};

// One unreadable broker must not take the portfolio down: it gets a line of its own, while the
// other two brokers and the holdings kept with it stay on show.
TEST_F(BrokerThatDoesNotOpen, IsListedAsSuchWhileTheOthersAndTheirPagesStay) {
    const std::string lakeshore(testing::SAMPLE_US_BROKER);
    ASSERT_TRUE(view().dashboard->portfolio) << "the portfolio loads: " << view().account_error;
    EXPECT_FALSE(shown("brk-state-card"));
    // The unverified broker is counted too, although loaded() does not find it.
    EXPECT_EQ(text_of("brk-count"), "3 brokers");
    EXPECT_EQ(text_of("brk-unverified-" + lakeshore), "This broker could not be verified.");
    EXPECT_FALSE(shown("brk-edit-" + lakeshore)) << "nothing to edit in a record nobody can read";
    EXPECT_FALSE(loaded(lakeshore));
    for (const std::string& id : {BAMBERG, std::string(testing::SAMPLE_RO_BROKER)}) {
        ASSERT_TRUE(loaded(id)) << id;
        EXPECT_NE(text_of("brk-row-" + id).find(loaded(id)->display_name), std::string::npos);
    }
    EXPECT_TRUE(enabled("brk-add-btn"));
    EXPECT_FALSE(view().dashboard->portfolio_unavailable);
    click("nav-sub-overview");
    // Counts the holdings that were checked, because a loop that skipped them all would otherwise
    // pass without testing anything.
    std::size_t at_lakeshore = 0;
    for (const portfolio::PortfolioHolding& holding : view().dashboard->portfolio->portfolio.holdings) {
        if (holding.broker_id != lakeshore) continue;
        ++at_lakeshore;
        // A long table can leave the row outside the window, so it is scrolled to before being
        // looked for.
        bring_into_view("port-hold-row-" + holding.id);
        EXPECT_TRUE(shown("port-hold-row-" + holding.id)) << "the holdings kept there still show: " << holding.id;
    }
    EXPECT_GT(at_lakeshore, 0u);
}

class BrokersScreenshots : public BrokersPageTest {
protected:
    BrokersScreenshots() : BrokersPageTest(testing::sample_options(true)) {}
};

// Takes four pictures in each of two languages, eight in all. The language suffix keeps the second
// round from writing over the first.
TEST_F(BrokersScreenshots, PageAndDialog) {
    for (Locale locale : {Locale::En, Locale::Ro}) {
        const std::string suffix = locale == Locale::En ? "en" : "ro";
        show_in(locale);
        visit(Page::Brokers);
        screenshot("brokers_page_" + suffix);
        click("brk-edit-" + BAMBERG);
        screenshot("broker_dialog_edit_" + suffix);
        click("brk-modal-country-trigger");
        screenshot("broker_dialog_country_" + suffix);
        // Closes the dialog with its country menu still open, so that the add button can be
        // clicked next.
        act([](NorvexView& v, NorvexView::Cx& cx) { v.brokers_page->drop_broker_modal(v, cx); });
        click("brk-add-btn");
        type_into("brk-modal-fee", "120");
        click("brk-modal-save");
        screenshot("broker_dialog_invalid_" + suffix);
        act([](NorvexView& v, NorvexView::Cx& cx) { v.brokers_page->drop_broker_modal(v, cx); });
    }
}

// Each field of the broker dialog shows its whole placeholder, in every
// language and window: a pair of fields wraps before a field is too narrow.
TEST_F(BrokersScreenshots, EveryPlaceholderShowsWhole) {
    visit(Page::Brokers);
    for (Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        show_in(locale);
        // Three languages, two window sizes and four fields make 24 checks.
        for (ui::Size size : {ui::Size{1320, 880}, ui::Size{960, 640}}) {
            // Resized before the dialog opens, so the fields are laid out for this size from the
            // start.
            window().resize(size);
            click("brk-add-btn");
            for (const char* id : {"brk-modal-name", "brk-modal-legal", "brk-modal-acct", "brk-modal-lbl"}) {
                const ui::testing::ElementRef placeholder =
                    ui::testing::find(window(), std::string(id) + "-placeholder");
                // Checked first because the next line reads the placeholder's first child, which
                // holds the measured text.
                ASSERT_TRUE(placeholder && placeholder.child_count() > 0) << id;
                const float needs = placeholder.child(0).node().layout.text.width;
                // Half a unit is allowed for rounding: in a box 200 wide, text of 200.4 passes and
                // text of 200.6 fails.
                EXPECT_LE(needs, placeholder.rect().width + 0.5f)
                    << id << " in " << static_cast<int>(locale) << " at " << size.width << ": " << placeholder.text();
            }
            // Closes the form so that the next size or language opens a new one.
            act([](NorvexView& v, NorvexView::Cx& cx) { v.brokers_page->drop_broker_modal(v, cx); });
        }
    }
}

}  // namespace
}  // namespace norvex
