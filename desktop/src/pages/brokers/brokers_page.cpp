/*
 * Draws the brokers page and ties the dialog's inputs to their handlers. Creation builds the
 * inputs from one table of rows. Each render works out a state from the view's account and
 * dashboard, then shows either one card for that state or the broker table with the last save's
 * message and a footer. The table code reads the dashboard and its portfolio without testing them,
 * so it may run only once the state is List. Buttons call back into the page's methods through a
 * weak handle to the view.
 */
#include "pages/brokers/brokers_page.h"

#include <string>
#include <string_view>
#include <utility>

#include "main/listeners.h"
#include "main/view_inputs.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "page_kit/load_cancel.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = BrokersPage;
using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;

// Each row names an input by member pointer, then its options, its change handler and, if there is
// one, what Enter does. All seven share one change handler, which rereads every input, so a new
// row needs a line there and in set_inputs_disabled as well.
const InputRow<BrokersPage> INPUTS[] = {
    {&P::broker_name_input,
     {.placeholder = "e.g. Interactive Brokers", .translated = true},
     &P::on_broker_input_changed,
     &P::save_broker},
    {&P::broker_entity_input,
     {.placeholder = "e.g. Interactive Brokers Ireland Limited", .translated = true},
     &P::on_broker_input_changed,
     &P::save_broker},
    {&P::broker_account_input,
     {.placeholder = "e.g. U1234567", .translated = true},
     &P::on_broker_input_changed,
     &P::save_broker},
    {&P::broker_label_input,
     {.placeholder = "e.g. long-term ETFs", .translated = true},
     &P::on_broker_input_changed,
     &P::save_broker},
    {&P::broker_fee_input, {.placeholder = "0.00", .translated = true}, &P::on_broker_input_changed, &P::save_broker},
    {&P::broker_effective_input, {.placeholder = "YYYY-MM-DD"}, &P::on_broker_input_changed, &P::save_broker},
    // Enter in the note starts a new line.
    {&P::broker_note_input, {.multi_line = true}, &P::on_broker_input_changed},
};

enum class BrokersState { Loading, NeedsResidence, Unavailable, List };

// The order of the tests decides what is shown. A missing tax residence is reported before a
// missing portfolio, since the user can act on it in the tax settings.
BrokersState state_of(const NorvexView& view) {
    // Loading counts only while there is no dashboard. During a reload the old one is still there,
    // so the table stays on screen instead of giving way to the loading card.
    if (!view.dashboard && view.account_loading) return BrokersState::Loading;
    if (!view.account || !view.account->tax_residence_encrypted) return BrokersState::NeedsResidence;
    if (!view.dashboard || !view.dashboard->portfolio) return BrokersState::Unavailable;
    return BrokersState::List;
}

// Stricter than the List state: the table may be on screen while a reload runs or after one has
// failed, and no broker can be added then.
bool add_blocked(const NorvexView& view) {
    return view.account_loading || !view.account_error.empty() || state_of(view) != BrokersState::List;
}

std::string tr(const NorvexView& view, std::string_view key) { return i18n::tr(view.preferences.locale, key); }

// Strips spaces, tabs and line breaks from both ends. For "  U12 " first is 2 and last is 4, so
// three characters are kept.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n\r");
    // Text that is blank throughout ends here. Past this point some other character exists, so the
    // search from the back must find one too.
    if (first == std::string_view::npos) return "";
    const auto last = text.find_last_not_of(" \t\n\r");
    return std::string(text.substr(first, last - first + 1));
}

// A code without a known name is shown as it is, so the cell is not left empty.
std::string country_label(Locale locale, std::string_view code) {
    std::optional<std::string_view> name = format::country_name(locale, code);
    return std::string(name ? *name : code);
}

std::string count_text(Locale locale, std::string_view key, std::size_t count) {
    return i18n::tr_count(locale, key, std::to_string(count), static_cast<double>(count));
}

// Used for the column widths and for the gap inside each row. The two have to agree, or the cells
// would not fill the row as the columns were worked out.
constexpr float CELL_GAP = 12;

// The table's columns, header and rows alike, each no narrower than its
// widest word.
ui::TableColumns broker_columns() { return ui::TableColumns({2, 1.8f, 1.2f, 1.8f, 1.2f, 0.7f}, CELL_GAP); }

// The column runs from 0 to 5, one for each of the six weights in broker_columns.
ui::Div cell(const ui::TableColumns& columns, std::size_t column) { return ui::div().in_columns(columns, column); }

// Shared by the header, the broker rows and the unverified rows, so their edges and rules line up.
ui::Div table_row() {
    return ui::div().w_full().flex_row().items_center().gap(CELL_GAP).px(8).border_b(1).border_color(theme::line());
}

// Needs a loaded portfolio, which list_panel's caller has made sure of through the List state.
ui::Div header_row(const ui::TableColumns& columns, const NorvexView& view) {
    const std::string residence = country_label(view.preferences.locale, view.dashboard->portfolio->profile_residence);
    // One label for each column, in the order broker_row fills its cells. The fourth names the
    // user's residence, because the withholding below it is meant for that country; the last is
    // empty above the edit links.
    const std::string labels[] = {tr(view, "broker / account"),   tr(view, "contracting entity"),
                                  tr(view, "residence"),          tr(view, "sale withholding ·") + " " + residence,
                                  tr(view, "estimated sale fee"), ""};
    ui::Div row = table_row().id("brk-table-header").py(10).text_size(ts::tiny).text_color(theme::muted());
    for (std::size_t i = 0; i < std::size(labels); ++i)
        row = std::move(row).child(cell(columns, i).child(ui::text(labels[i])));
    return row;
}

// Whatever is not "yes" or "no" needs review, so "unknown" and an empty answer read the same.
std::string withholding_text(const NorvexView& view, std::string_view withholding) {
    if (withholding == "yes") return tr(view, "withholds on sales");
    if (withholding == "no") return tr(view, "no withholding on sales");
    return tr(view, "needs review");
}

// A rate that passes the check is shown as a percentage. One that fails is told apart by whether
// anything was entered: empty means not set, other text means invalid.
std::string fee_text(const NorvexView& view, std::string_view rate) {
    if (portfolio::valid_sale_fee_rate(rate)) return format::format_percent(view.preferences.locale, rate);
    return tr(view, rate.empty() ? "sale fee not set" : "invalid sale fee rate");
}

// The first line is the broker's name with its account, or with the currency sign when the account
// is blank. Trimming only decides which; the account name itself is shown as stored.
ui::Div broker_cell(const ui::TableColumns& columns, const portfolio::Broker& broker) {
    const std::string account = trimmed(broker.account_name);
    std::string line =
        broker.display_name + " · " +
        (account.empty() ? std::string(format::currency_sign(broker.base_currency)) : broker.account_name);
    ui::Div column = cell(columns, 0)
                         .flex_col()
                         .gap(2)
                         .child(ui::div().font_weight(500).text_color(theme::ink()).child(ui::text(std::move(line))));
    // A blank label adds no child, so the column's gap does not leave an empty second line.
    if (!trimmed(broker.account_label).empty()) {
        column = std::move(column).child(ui::div().text_size(ts::hint).child(ui::text(broker.account_label)));
    }
    return column;
}

// The edit link passes this broker to edit_broker, which takes it by value and makes it the
// dialog's working copy. Edits therefore do not touch the listed record; the table changes when
// the account data is loaded again.
ui::Div broker_row(const ui::TableColumns& columns, const NorvexView& view, const portfolio::Broker& broker,
                   Weak weak) {
    const Locale locale = view.preferences.locale;
    const std::string entity =
        trimmed(broker.legal_entity).empty() ? tr(view, "select from statement") : broker.legal_entity;
    // Looked up in trimmed form, so a code stored as " IE" still finds its name. A blank one reads
    // as unconfirmed.
    const std::string country = trimmed(broker.entity_country);
    return table_row()
        .id("brk-row-" + broker.id)
        .py(12)
        .text_size(ts::label)
        .text_color(theme::muted())
        .child(broker_cell(columns, broker))
        .child(cell(columns, 1).child(ui::text(entity)))
        .child(cell(columns, 2)
                   .child(ui::text(country.empty() ? tr(view, "unconfirmed") : country_label(locale, country))))
        .child(cell(columns, 3).child(ui::text(withholding_text(view, broker.withholding))))
        .child(cell(columns, 4).child(ui::text(fee_text(view, broker.sale_fee_rate))))
        .child(cell(columns, 5)
                   .flex_row()
                   .justify_end()
                   .child(theme::link_button({.id = "brk-edit-" + broker.id, .label = tr(view, "edit")},
                                             on_view(weak, &P::edit_broker, broker))));
}

// A record that does not open under this key says so in its own row, with
// nothing to edit: a save would seal over fields nobody could read.
ui::Div unverified_row(const NorvexView& view, const portfolio::UnverifiedBroker& broker) {
    // One text across the whole row, without the table's cells, as there are no readable fields to
    // put in them.
    return table_row()
        .id("brk-unverified-" + broker.id)
        .py(12)
        .text_size(ts::label)
        .text_color(theme::error_text())
        .child(ui::text(tr(view, "This broker could not be verified.")));
}

// Readable brokers and unverified ones come from two places in the view, and the panel must take
// both into account wherever it counts them or tests for none.
ui::Div list_panel(const NorvexView& view, Weak weak) {
    const std::vector<portfolio::Broker>& brokers = view.dashboard->portfolio->brokers;
    const std::vector<portfolio::UnverifiedBroker>& unverified = view.dashboard_details.unverified_brokers;
    ui::Div panel = ui::div()
                        .id("brk-list")
                        .w_full()
                        .py(16)
                        .px(24)
                        .rounded(theme::radius::xl)
                        .border(1)
                        .border_color(theme::line())
                        .bg(theme::paper())
                        .flex_col()
                        .child(ui::div()
                                   .pt(4)
                                   .pb(12)
                                   .border_b(1)
                                   .border_color(theme::line())
                                   .flex_row()
                                   .items_center()
                                   .justify_between()
                                   .child(ui::div()
                                              .text_size(ts::heading)
                                              .font_weight(500)
                                              .text_color(theme::ink())
                                              .child(ui::text(tr(view, "brokers and accounts"))))
                                   .child(ui::div()
                                              .id("brk-count")
                                              .text_size(ts::small)
                                              .text_color(theme::muted())
                                              .child(ui::text(count_text(view.preferences.locale, "{count} brokers",
                                                                         brokers.size() + unverified.size())))));
    // The empty text needs both lists to be empty. With no readable broker but one unverified, the
    // count above says 1 and the table is still drawn, so the record does not vanish unnoticed.
    if (brokers.empty() && unverified.empty()) {
        return std::move(panel).child(ui::div()
                                          .id("brk-empty")
                                          .pt(14)
                                          .text_size(ts::menu)
                                          .text_color(theme::muted())
                                          .child(ui::text(tr(view, "No brokers yet. Add your first broker account."))));
    }
    const ui::TableColumns columns = broker_columns();
    panel = std::move(panel).child(header_row(columns, view));
    for (const portfolio::Broker& broker : brokers)
        panel = std::move(panel).child(broker_row(columns, view, broker, weak));
    // Unverified records follow after all the readable ones.
    for (const portfolio::UnverifiedBroker& broker : unverified)
        panel = std::move(panel).child(unverified_row(view, broker));
    return panel;
}

// The single card shown in place of the table. Without a link it holds the text alone, as in the
// loading state.
ui::Div notice_card(std::string text, float size, ui::Hsla color, std::optional<ui::Div> link = std::nullopt) {
    ui::Div card = theme::card()
                       .id("brk-state-card")
                       .w_full()
                       .flex_col()
                       .gap(10)
                       .child(ui::div().text_size(size).text_color(color).child(ui::text(std::move(text))));
    if (link) card = std::move(card).child(std::move(*link));
    return card;
}

// Render calls this for the three states other than List. List has a case only so that the switch
// names every state, and it would share the unavailable card.
ui::Div state_card(const NorvexView& view, BrokersState state, Weak weak) {
    switch (state) {
    case BrokersState::Loading:
        return page_kit::with_load_cancel(notice_card(tr(view, "loading your brokers…"), ts::base, theme::muted()),
                                          view, weak);
    case BrokersState::NeedsResidence:
        // A retry would not help here, so the link leads to the page where the residence is set.
        return notice_card(tr(view, "Unlock your personal key and set your tax residence in tax settings."), ts::menu,
                           theme::error_text(),
                           theme::link_button({.id = "brk-open-tax-settings", .label = tr(view, "tax settings")},
                                              on_view(weak, &P::open_tax_settings_from_brokers)));
    case BrokersState::Unavailable:
    case BrokersState::List: break;
    }
    // Reached by break from the switch. The link starts the account load again, and the next
    // render picks the state afresh.
    return notice_card(tr(view, "Portfolio unavailable"), ts::label, theme::error_text(),
                       theme::link_button({.id = "brk-retry-btn", .label = tr(view, "try again")},
                                          on_view(weak, &P::retry_account_load)));
}

ui::Div footer(const NorvexView& view) {
    return ui::div()
        .w_full()
        .pt(16)
        .border_t(1)
        .border_color(theme::line())
        .flex_row()
        .flex_wrap()
        .items_center()
        .gap(24)
        .child(theme::legal_footer("brk", view.preferences.server_url, view.preferences.locale))
        .child(theme::credit_link("brk-zbr-credit", tr(view, "A Zebrant product")));
}

}  // namespace

// The page is a local that is returned by value. The rows of INPUTS hold member pointers and no
// addresses inside it, so the table stays good wherever the page ends up.
BrokersPage BrokersPage::create(NorvexView& view, NorvexView::Cx& cx) {
    BrokersPage page;
    create_inputs(page, page.inputs, INPUTS, view, cx);
    return page;
}

// The handlers get a weak handle, so a button that is still on screen does not keep the view
// alive.
ui::Element BrokersPage::render(NorvexView& view, ui::Window&, NorvexView::Cx& cx) {
    const Weak weak = cx.weak_entity();
    ui::Div header =
        ui::div()
            .w_full()
            .flex_row()
            .flex_wrap()
            .items_center()
            .justify_between()
            .gap(16)
            .child(theme::page_title_block("page-title-3", tr(view, "brokers"),
                                           tr(view, "broker accounts and the legal entities on your statements")))
            .child(theme::primary_button(
                {.id = "brk-add-btn", .label = tr(view, "add broker"), .compact = true, .disabled = add_blocked(view)},
                on_view(weak, &P::add_broker)));
    ui::Div page =
        ui::div().id("brokers-page").w_full().pt(32).pb(36).px(40).flex_col().gap(16).child(std::move(header));
    const BrokersState state = state_of(view);
    // Every state but List leaves here, without the last save's message and without the footer.
    if (state != BrokersState::List) return std::move(page).child(state_card(view, state, weak));
    // The message stands close under the table it speaks of.
    ui::Div list = ui::div().w_full().flex_col().gap(4).child(list_panel(view, weak));
    // Kept as an English key and translated on each render, so the line follows a change of
    // language.
    if (!brokers_message.empty()) {
        list = std::move(list).child(ui::div()
                                         .id("brk-message")
                                         .text_size(ts::label)
                                         .text_color(theme::muted())
                                         .child(ui::text(tr(view, brokers_message))));
    }
    return std::move(page).child(std::move(list)).child(footer(view));
}

}  // namespace norvex
