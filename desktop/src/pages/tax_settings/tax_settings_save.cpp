// The tax settings save: the whole form checked and encrypted by the core,
// sent in one request, and its result; and the footer bar that carries the
// save button with the outcome of the last attempt.

#include <string>
#include <utility>

#include "api/jobs/planning.h"
#include "main/listeners.h"
#include "main/view_tasks.h"
#include "pages/tax_settings/tax_settings_page.h"
#include "runtime_job.h"
#include "settings/i18n.h"
#include "tax/settings.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = TaxSettingsPage;
namespace ts = theme::text_size;

// Everything the task needs is taken by value, because the coroutine outlives the click that
// started it. The view is held weakly, so a running save does not keep it alive, while the app is
// a plain pointer and must outlast the task.
ui::Task save_tax_settings_task(WeakView view, ui::App* app, api::NorvexClient client, json::Value payload,
                                std::string residence, std::string settings, std::uint64_t instance) {
    TaskOutcome<void> outcome =
        co_await ui::await_runtime(jobs::save_tax_settings(std::move(client), std::move(payload)));
    // The lambda refers to the coroutine's own parameters, so it has to run before this frame
    // ends.
    reenter_with_window(view, *app, std::move(outcome),
                        [&](NorvexView& v, TaskOutcome<void> o, ui::Window&, NorvexView::Cx& cx) {
                            // The page is reached again through the view here, and the instance
                            // number tells it whether its form is still the one that was sent.
                            v.tax_settings_page->on_save_tax_settings_done(v, std::move(o), std::move(residence),
                                                                           std::move(settings), instance, cx);
                        });
}

// The encrypted text the payload carries under `key`.
std::string payload_text(const json::Value& payload, std::string_view key) {
    // Each step goes on only if the one before found something. A payload that is not an object, a
    // missing key and a value that is not text all end as an empty string.
    const json::Object* object = payload.as_object();
    const json::Value* member = object ? object->find(key) : nullptr;
    const std::string* text = member ? member->as_string() : nullptr;
    return text ? *text : std::string();
}

}  // namespace

// Covers the rows' text inputs only. The method can be const because the change is made through
// the input handles and the app, not in the form.
void TaxSettingsPage::set_inputs_disabled(bool disabled, ui::App& app) const {
    auto set = [&](const NorvexView::Input& input) {
        input.update(app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& icx) { in.set_disabled(disabled, icx); });
    };
    for (const ResidencePeriodRow& row : tax_settings.periods) {
        // Pointers are listed so that the handles are not copied. An input added to the row type
        // must be added to this list too, or it stays editable during a save.
        for (const NorvexView::Input* input : {&row.from_input, &row.sale_rate_input, &row.dividend_rate_input}) {
            set(*input);
        }
    }
    // Rules hidden by the filter or in closed cards are included, as the walk goes over the form
    // and not over what is drawn.
    for (const TaxRuleRow& row : tax_settings.rules) {
        for (const NorvexView::Input* input :
             {&row.entity_input, &row.from_input, &row.rate_input, &row.band_days_input, &row.long_rate_input,
              &row.withholding_rate_input, &row.credit_rate_input}) {
            set(*input);
        }
    }
}

// Runs in a strict order: check, encode, lock, then start the request. Each early return comes
// before the lock, so the form stays editable.
void TaxSettingsPage::save_tax_settings(NorvexView& view, NorvexView::Cx& cx) {
    TaxSettingsForm& form = tax_settings;
    // The footer already disables its button during a save and is absent after a load error; this
    // holds the same rule for any other caller.
    if (form.saving || form.load_error) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    // The client, the account and the key are all used without further tests below.
    if (!client || !view.account || !view.personal_key) return;
    const tax::TaxSettings settings = read_settings(view.preferences.locale);
    // The texts last known to be stored go in beside the new settings, which is why a finished
    // save must update them in the form.
    Result<json::Value, std::string> payload =
        tax::encode_tax_settings_payload(*view.personal_key, view.account->user.id, reference_date(view), settings,
                                         form.previous_residence, form.previous_settings);
    if (!payload) {
        // Every card opens, so the faulty value is on screen beside the
        // message.
        form.error = std::move(payload).error();
        for (ResidencePeriodRow& row : form.periods) row.expanded = true;
        for (TaxRuleRow& row : form.rules) row.expanded = true;
        cx.notify();
        return;
    }
    // Both texts are copied out before the payload is moved into the task. They come back with the
    // result, so the form and the account hold exactly what was sent.
    std::string residence = payload_text(*payload, "tax_residence_encrypted");
    std::string stored = payload_text(*payload, "tax_settings_encrypted");
    // Set before the task starts, so a second call is turned away at the top.
    form.saving = true;
    form.error.clear();
    form.notice.clear();
    // Locking the inputs does not touch an open popup, so it is closed separately.
    view.open_popup.reset();
    set_inputs_disabled(true, cx.app());
    cx.notify();
    // The instance number is copied now, to be compared with the form found when the answer
    // arrives.
    view.track_task(
        cx.spawn(save_tax_settings_task(cx.weak_entity(), &cx.app(), std::move(*client), std::move(*payload),
                                        std::move(residence), std::move(stored), form.instance)));
}

void TaxSettingsPage::on_save_tax_settings_done(NorvexView& view, TaskOutcome<void> outcome, std::string residence,
                                                std::string settings, std::uint64_t instance, NorvexView::Cx& cx) {
    // Two layers must both hold: the task ran to its end, and the request it made returned a
    // value. The inner result is read only if the outer one succeeded.
    const bool succeeded = outcome.succeeded() && outcome.value().has_value();
    // The page was opened afresh meanwhile: that form never started this
    // save. Its previous texts stay the ones it was built from, so saving
    // it cannot silently replace what this save stored.
    TaxSettingsForm* form = tax_settings.instance == instance ? &tax_settings : nullptr;
    // Unlocks after success and failure alike. If form 4 started the save and form 5 is now open,
    // form 5 keeps its own saving flag and input state.
    if (form != nullptr) {
        form->saving = false;
        set_inputs_disabled(false, cx.app());
    }
    if (succeeded) {
        // Updated even when the form was replaced, since the save did go through. The texts are
        // copied here because the form takes them by move just below.
        if (view.account) {
            view.account->tax_residence_encrypted = residence;
            view.account->tax_settings_encrypted = settings;
        }
        // The next save from this form is then encoded against what this one stored.
        if (form != nullptr) {
            form->previous_residence = std::move(residence);
            form->previous_settings = std::move(settings);
            form->notice = "Tax settings saved.";
        }
        view.show_notice("Tax settings saved.", cx);
        view.load_account_data(false, cx);
        cx.notify();
        return;
    }
    // Ending the session replaces the error message, so nothing more is written to the form.
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    // A failure is shown only in the form that started the save.
    if (form != nullptr) form->error = failure_message(outcome);
    cx.notify();
}

// Error and notice are kept untranslated and translated at each draw, so they follow a change of
// language.
std::optional<ui::Element> TaxSettingsPage::render_footer(NorvexView& view, ui::Window&, NorvexView::Cx& cx) {
    const TaxSettingsForm& form = tax_settings;
    if (form.load_error) return std::nullopt;
    const Locale locale = view.preferences.locale;
    // A zero basis and zero minimum width let this column take the free space and shrink, so a
    // long message does not push the button out.
    ui::Div left = ui::div().flex_grow(1).flex_shrink(1).flex_basis(0).min_w(0).flex_col().child(
        ui::div()
            .w_full()
            .text_size(ts::label)
            .text_color(theme::ink())
            .child(ui::text(i18n::tr(locale, "Save all tax settings together."))));
    if (!form.error.empty()) {
        left = std::move(left).child(ui::div()
                                         .id("taxset-error")
                                         .w_full()
                                         .text_size(ts::note)
                                         .text_color(theme::error_text())
                                         .child(ui::text(i18n::tr(locale, form.error))));
    }
    if (!form.notice.empty()) {
        left = std::move(left).child(ui::div()
                                         .id("taxset-notice")
                                         .w_full()
                                         .text_size(ts::note)
                                         .text_color(theme::success())
                                         .child(ui::text(i18n::tr(locale, form.notice))));
    }
    // The width matches the page's content: 1024 less 40 of padding on each side is 944.
    ui::Div bar =
        ui::div()
            .id("taxset-footer-bar")
            .w_full()
            .max_w(944)
            .px(20)
            .py(14)
            .rounded(theme::radius::card)
            .border(1)
            .border_color(theme::line())
            .bg(theme::paper())
            .shadow(theme::footer_bar_shadow())
            .flex_row()
            .items_center()
            .justify_between()
            .gap(16)
            .child(std::move(left))
            .child(theme::primary_button({.id = "tax-save-settings-btn",
                                          .label = i18n::tr(locale, form.saving ? "saving…" : "save tax settings"),
                                          .disabled = form.saving},
                                         on_view(cx.weak_entity(), &P::save_tax_settings)));
    // The footer may not shrink, so a tall page does not squeeze it.
    return ui::div().id("taxset-footer").w_full().flex_shrink_0().px(40).pt(8).pb(14).child(std::move(bar));
}

}  // namespace norvex
