// The integrations page's key card (create a key, or the new key shown once)
// and the connections card with the permission editor.

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "main/listeners.h"
#include "pages/settings/integrations/integrations_page.h"
#include "pages/settings/settings_page.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

namespace ts = theme::text_size;
using I = IntegrationsPage;
using integrations::IntegrationConnection;
// Upper limit for both cards, applied in section(), so they line up.
constexpr float KEYS_CONTENT_WIDTH = 960;

// One permission the user can grant. `code` is the value stored in a connection and sent to the
// server; `label` and `description` are translation keys and must go through tr() before display.
struct Capability {
    const char* code;
    const char* label;
    const char* description;
};
// The order here is the order of the editor's boxes and of the words in a row's summary. An entry
// added here appears in both without further changes, but the array size must follow.
constexpr std::array<Capability, 3> CAPABILITIES{{
    {"portfolio:reference", "portfolio reference data",
     "Allow this assistant to read your brokers, groups and investment identifiers. Personal names remain encrypted."},
    {"portfolio:full", "full portfolio context",
     "Include your transaction history, dividends and saved tax results. Personal financial values remain encrypted "
     "and need your key in the assistant environment."},
    {"imports:write", "prepare investment imports",
     "Allow encrypted import proposals. Only you can approve and save them in Norvex."},
}};

// What the card builders pass around while drawing. The view and form are references, so a Cards
// must not outlive the render that made it; listeners are given the weak handle and their own
// strings instead.
struct Cards {
    const NorvexView& view;
    const IntegrationsForm& form;
    ui::WeakEntity<NorvexView> weak;
    std::string tr(std::string_view key) const { return i18n::tr(view.preferences.locale, key); }
};

// Sets a line height of 20. Callers with small text chain line_height(18) afterwards to replace
// it, which works because the Div itself is returned.
ui::Div text_block(std::string text, float size, ui::Hsla color) {
    return ui::div().w_full().min_w(0).text_size(size).line_height(20).text_color(color).child(
        ui::text(std::move(text)));
}

ui::Div heading(std::string text) {
    return ui::div()
        .text_size(ts::card_title)
        .font_weight(500)
        .text_color(theme::ink())
        .child(ui::text(std::move(text)));
}

ui::Div section(std::string id) {
    return theme::card().id(std::move(id)).w_full().max_w(KEYS_CONTENT_WIDTH).min_w(0).flex_col().items_start();
}

bool holds(const std::vector<std::string>& codes, std::string_view code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Lists what a connection may do. Market prices come first even with no codes, as they are not an
// optional permission. For the single code "imports:write" the English keys give "market prices ·
// prepare investment imports". A code outside the table adds nothing.
std::string capability_summary(const Cards& c, const std::vector<std::string>& codes) {
    std::string summary = c.tr("market prices");
    for (const Capability& capability : CAPABILITIES)
        if (holds(codes, capability.code)) summary += " · " + c.tr(capability.label);
    return summary;
}

// Draws the editor for one connection. The ticks come from the form's permission_edits, not from
// the connection, so open_permission_editor must have filled them first. Ids include the
// connection's id to keep them distinct between rows.
ui::Div permission_editor(const Cards& c, const IntegrationConnection& connection) {
    const std::string& id = connection.id;
    ui::Div panel =
        ui::div()
            .id("int-perm-editor-" + id)
            .w_full()
            .min_w(0)
            .p(18)
            .rounded(theme::radius::xl)
            .bg(theme::sand())
            .flex_col()
            .items_start()
            .gap(12)
            .child(ui::div().text_size(ts::base).font_weight(500).child(ui::text(c.tr("assistant permissions"))));
    for (const Capability& capability : CAPABILITIES) {
        // The builder is consumed by child() and its result assigned back, so the loop grows a
        // single panel. The listener gets its own string of the code and toggles that entry in
        // permission_edits.
        panel = std::move(panel).child(
            ui::div()
                .w_full()
                .min_w(0)
                .flex_col()
                .gap(3)
                .child(theme::checkbox({.id = "int-cap-" + id + "-" + capability.code,
                                        .label = c.tr(capability.label),
                                        .checked = holds(c.form.permission_edits, capability.code)},
                                       on_view(c.weak, &I::toggle_capability, std::string(capability.code))))
                .child(text_block(c.tr(capability.description), ts::small, theme::muted()).line_height(18).pl(27)));
    }
    // The save button is disabled under the same two conditions that
    // update_integration_permissions checks. Cancel is disabled during a write too, so the editor
    // stays until the answer closes it or reports an error.
    return std::move(panel)
        .child(text_block(c.tr("Your personal key stays outside Norvex servers. Giving it to an assistant helper "
                               "trusts that environment with your data; revoking access cannot erase data already "
                               "shared."),
                          ts::small, theme::muted())
                   .line_height(18))
        .child(theme::checkbox({.id = "int-perm-consent-" + id,
                                .label = c.tr("I approve these permissions for this connection."),
                                .checked = c.form.permissions_consent},
                               on_view(c.weak, &I::toggle_permissions_consent)))
        .child(ui::div()
                   .flex_row()
                   .items_center()
                   .gap(12)
                   .child(theme::primary_button({.id = "int-perm-save-" + id,
                                                 .label = c.tr("save permissions"),
                                                 .compact = true,
                                                 .disabled = c.form.saving || !c.form.permissions_consent},
                                                on_view(c.weak, &I::update_integration_permissions, id)))
                   .child(theme::link_button(
                       {.id = "int-perm-cancel-" + id, .label = c.tr("cancel"), .disabled = c.form.saving},
                       on_view(c.weak, &I::close_permission_editor))));
}

// Chooses a row's buttons from its state and from whether this row is being asked to confirm.
// While any write runs they are all disabled, because the `saving` flag is shared by the whole
// page.
ui::Div row_actions(const Cards& c, const IntegrationConnection& connection, std::string_view state) {
    const std::string& id = connection.id;
    ui::Div actions = ui::div().flex_row().flex_wrap().items_center().gap(12);
    // A revoked connection has nothing left to do, but the empty container is still returned so
    // that the row keeps its layout.
    if (state == "revoked") return actions;
    // An expired connection loses the permissions button and skips to the revoke buttons below, so
    // it can still be revoked.
    if (state == "active") {
        actions = std::move(actions).child(
            theme::link_button({.id = "int-perm-btn-" + id, .label = c.tr("permissions"), .disabled = c.form.saving},
                               on_view(c.weak, &I::open_permission_editor, id)));
    }
    // An unset confirm_revoke equals no id, so this holds for the one row whose revoke was
    // started. The connection's name is handed over now for the notice shown afterwards.
    if (c.form.confirm_revoke == id) {
        return std::move(actions)
            .child(theme::primary_button({.id = "int-rev-confirm-" + id,
                                          .label = c.tr("confirm revoke"),
                                          .compact = true,
                                          .disabled = c.form.saving},
                                         on_view(c.weak, &I::revoke_integration, id, connection.name)))
            .child(
                theme::link_button({.id = "int-rev-cancel-" + id, .label = c.tr("cancel"), .disabled = c.form.saving},
                                   on_view(c.weak, &I::cancel_revoke)));
    }
    return std::move(actions).child(theme::secondary_button(
        {.id = "int-rev-start-" + id, .label = c.tr("revoke access"), .compact = true, .disabled = c.form.saving},
        on_view(c.weak, &I::start_revoke, id)));
}

// Draws one connection: name, kind and state, dates, permissions, then the buttons and perhaps the
// editor. `today` is passed in so that all rows are judged against the same day.
ui::Div connection_row(const Cards& c, const IntegrationConnection& connection, std::string_view today) {
    const Locale locale = c.view.preferences.locale;
    // Worked out once and used for the label, the buttons and the editor, so these cannot
    // disagree. The word is also the translation key for the label.
    const std::string_view state = integrations_views::connection_state(connection, today);
    // Any type other than OAuth is labelled as an API key. "OAuth" is a proper name and is not
    // translated.
    const std::string kind =
        connection.type == integrations::CONNECTION_TYPE_OAUTH ? std::string("OAuth") : c.tr("API key");
    const std::string dates = integrations_views::connection_dates(locale, connection);
    ui::Div info = ui::div()
                       .flex_grow(1)
                       .flex_shrink(1)
                       .flex_basis(0)
                       .min_w(0)
                       .flex_col()
                       .gap(4)
                       .child(ui::div().text_size(ts::field).font_weight(500).child(ui::text(connection.name)))
                       .child(ui::div()
                                  .id("int-conn-state-" + connection.id)
                                  .text_size(ts::note)
                                  .text_color(theme::muted())
                                  .child(ui::text(kind + " · " + c.tr(state))))
                       .child(ui::div()
                                  .id("int-conn-dates-" + connection.id)
                                  .mt(4)
                                  .text_size(ts::note)
                                  .line_height(20)
                                  .child(ui::text(dates)))
                       .child(ui::div()
                                  .id("int-conn-caps-" + connection.id)
                                  .text_size(ts::note)
                                  .text_color(theme::muted())
                                  .child(ui::text(capability_summary(c, connection.capabilities))));
    ui::Div row = ui::div()
                      .id("int-conn-" + connection.id)
                      .w_full()
                      .min_w(0)
                      .pt(16)
                      .border_t(1)
                      .border_color(theme::line())
                      .flex_col()
                      .gap(14)
                      .child(ui::div()
                                 .w_full()
                                 .min_w(0)
                                 .flex_row()
                                 .flex_wrap()
                                 .items_start()
                                 .justify_between()
                                 .gap(16)
                                 .child(std::move(info))
                                 .child(row_actions(c, connection, state)));
    // The state is tested as well as the id, so an editor left open disappears once its connection
    // expires or is revoked, even though editing_permissions may still name it.
    if (state == "active" && c.form.editing_permissions == connection.id)
        row = std::move(row).child(permission_editor(c, connection));
    return row;
}

// Takes the place of the creation form while a new key is held. The key is drawn from the view of
// its secret and not put into a string here. Copying leaves the card in place; the done button
// clears the key and brings the form back.
ui::Div created_key_card(const Cards& c) {
    return section("int-key-card")
        .gap(14)
        .child(heading(c.tr("save your API key")))
        .child(text_block(c.tr("Copy this key to your assistant’s credential settings. It is shown once and grants "
                               "access to your pricing integration."),
                          ts::label, theme::ink()))
        .child(ui::div()
                   .id("int-new-key")
                   .w_full()
                   .min_w(0)
                   .p(14)
                   .rounded(theme::radius::lg)
                   .border(1)
                   .border_color(theme::line())
                   .bg(theme::sand())
                   .font_family(theme::code_font)
                   .text_size(ts::small)
                   .line_height(21)
                   .child(ui::secret_text(c.form.created_key.view())))
        .child(
            ui::div()
                .flex_row()
                .gap(10)
                .child(theme::primary_button({.id = "int-copy-secret-btn", .label = c.tr("copy key"), .compact = true},
                                             on_view(c.weak, &I::copy_created_key)))
                .child(theme::secondary_button({.id = "int-done-secret-btn", .label = c.tr("done"), .compact = true},
                                               on_view(c.weak, &I::dismiss_new_key))));
}

}  // namespace

namespace integrations_views {

// Joins the expiry and the last use into one line. With neither date set the English text is
// "Never expires · Never used".
std::string connection_dates(Locale locale, const IntegrationConnection& connection) {
    // A missing date and an empty one are treated alike and give the `absent` phrase. Otherwise
    // the formatted date fills the {date} slot of the translated `key`, so word order is left to
    // the translation.
    const auto dated = [locale](const std::optional<std::string>& at, std::string_view key, std::string_view absent) {
        if (!at || at->empty()) return i18n::tr(locale, absent);
        return i18n::tr_params(locale, key, {{"date", settings_views::timestamp_label(locale, at)}});
    };
    return dated(connection.expires_at, "Expires {date}", "Never expires") + " · " +
           dated(connection.last_used_at, "Last used {date}", "Never used");
}

// Returns "revoked", "expired" or "active". These are views of string literals, so they stay valid
// after the call, and row_actions and connection_row compare against the exact words.
std::string_view connection_state(const IntegrationConnection& connection, std::string_view today) {
    // Tested first, so a connection that is both revoked and past its expiry counts as revoked.
    if (connection.revoked_at) return "revoked";
    const std::string& expires = connection.expires_at;
    // Decides whether the first ten bytes can be cut off as a date. The mask test rejects a text
    // whose eleventh byte continues a UTF-8 character, where the cut would split it. In
    // "2030-05-01T08:00:00Z" that byte is 'T', 0x54, and 0x54 & 0xC0 is 0x40, so the cut is
    // allowed. An empty or shorter text is not dated and the connection stays active.
    const bool dated =
        expires.size() >= 10 && (expires.size() == 10 || (static_cast<unsigned char>(expires[10]) & 0xC0) != 0x80);
    // Compares as text, which matches calendar order for year-month-day dates. An expiry of
    // "2030-05-01T08:00:00Z" is cut to "2030-05-01": on "2030-05-02" it is expired, but on
    // "2030-05-01" it is still active, because the comparison is strict and the time is ignored.
    if (dated && std::string_view(expires).substr(0, 10) < today) return "expired";
    return "active";
}

// Shows either the new key or the form for creating one, never both. The switch depends on
// created_key alone, so clearing that field is all it takes to return to the form.
ui::Div key_card(const NorvexView& view, const IntegrationsPage& page, ui::Window& window, NorvexView::Cx& cx) {
    const Cards c{view, page.integrations, cx.weak_entity()};
    if (!page.integrations.created_key.empty()) return created_key_card(c);
    const IntegrationsForm& form = page.integrations;
    // Uses the same trimmed text as create_integration, so a name of blanks keeps the button
    // disabled instead of giving a click without effect.
    const bool named = !page.integration_name_input.read().trimmed_text().empty();
    return section("int-key-card")
        .gap(16)
        .child(heading(c.tr("create an API key")))
        .child(ui::div()
                   .w_full()
                   .max_w(420)
                   .flex_col()
                   .gap(7)
                   .child(ui::div().text_size(ts::label).font_weight(500).child(ui::text(c.tr("connection name"))))
                   .child(theme::form_input(page.integration_name_input, "int-key-name-inp", window, cx.app())))
        .child(text_block(c.tr("This assistant can read your instrument IDs, tickers, exchanges, currencies, ISINs, "
                               "asset types, public names, selected price types and instrument details versions. It "
                               "can replace your current prices and record its updates in the agent activity log."),
                          ts::label, theme::ink()))
        .child(
            theme::checkbox({.id = "int-key-consent",
                             .label = c.tr("Allow this connection for 90 days, including while my browser is closed."),
                             .checked = form.key_consent},
                            on_view(c.weak, &I::toggle_key_consent)))
        .child(theme::primary_button({.id = "int-create-key-btn",
                                      .label = c.tr(form.saving ? "creating…" : "create key"),
                                      .compact = true,
                                      .disabled = !named || form.saving || !form.key_consent},
                                     on_view(c.weak, &I::create_integration)));
}

// Draws the list of connections in the order the form holds them. It takes the weak handle
// ready-made, because the listeners need it and no context is passed here.
ui::Div connections_card(const NorvexView& view, const IntegrationsForm& form, ui::WeakEntity<NorvexView> weak) {
    const Cards c{view, form, weak};
    ui::Div card = section("int-conn-card").items_stretch().gap(16).child(heading(c.tr("your connections")));
    // Returns before any row is built, so the hint stands directly under the heading.
    if (form.connections.empty()) {
        return std::move(card).child(
            text_block(c.tr("Your connected assistants and API keys will appear here."), ts::label, theme::muted())
                .id("int-conn-empty"));
    }
    // Read once for the whole list. The string must outlive the loop, as each row receives it as a
    // view.
    const std::string today = reference_date(view);
    for (const IntegrationConnection& connection : form.connections)
        card = std::move(card).child(connection_row(c, connection, today));
    return card;
}

}  // namespace integrations_views

}  // namespace norvex
