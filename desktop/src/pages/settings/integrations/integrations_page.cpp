/*
 * Draws the assistant integrations page and builds the configuration text for one of its
 * assistants. A render packs the view, the form and a weak handle into a Frame, and the card
 * builders read only from that, so each draw is a fresh picture of the form. Clicks and menu
 * choices go back through the weak handle to the page's methods, which change the form for a later
 * render to show. The form's mcp_url decides how much is drawn: with it come the assistant, key
 * and connection cards, without it a loading card or a retry button. The context export card
 * stands in all of these states.
 */
#include "pages/settings/integrations/integrations_page.h"

#include <array>
#include <string>
#include <utility>

#include "main/listeners.h"
#include "main/view_inputs.h"
#include "pages/settings/settings_page.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

namespace ts = theme::text_size;
using I = IntegrationsPage;
// Shared upper width of the context, assistant and loading cards, so that they line up whichever
// of them are drawn.
constexpr float CONTENT_WIDTH = 960;

// Handed to create_inputs when the page is made. The row ties the name input to on_name_changed
// and create_integration through member pointers, so it holds no page instance.
const InputRow<IntegrationsPage> INPUTS[] = {
    {&I::integration_name_input,
     {.placeholder = "My price assistant", .translated = true},
     &I::on_name_changed,
     &I::create_integration},
};

// A choice of how much the export holds: value is what the form stores and the menu passes back,
// label is a translation key.
struct Detail {
    const char* value;
    const char* label;
};
// detail_select picks labels by position, index 0 for "reference" and 1 for "full", so a
// reordering here has to be matched there.
constexpr std::array<Detail, 2> DETAILS{{
    {"reference", "brokers, groups and investment identifiers"},
    {"full", "full portfolio and transaction history"},
}};

// The value serves as the stored choice, the option id and, for all but "Custom bot", the label
// shown untranslated. The instructions are translation keys.
struct Assistant {
    const char* value;
    const char* instructions;
};
// Stands apart from the table because instructions() also uses it directly for its fallback. Its
// "shown below" refers to the header box drawn under it there, so the two belong together.
constexpr const char* CUSTOM_INSTRUCTIONS =
    "Use an MCP client with Streamable HTTP and the Authorization header shown below. The same credential works with "
    "GET /api/v1/integrations/instruments and POST /api/v1/integrations/quotes.";
// Codex has to stay first, since instructions() reads its text as ASSISTANTS[0]. The order is also
// the order of the menu.
constexpr std::array<Assistant, 5> ASSISTANTS{{
    {"Codex",
     "Add this server URL in Codex MCP settings and choose OAuth to sign in. For an API key, set NORVEX_MCP_TOKEN in "
     "the environment used by Codex and copy this configuration."},
    {"ChatGPT",
     "In ChatGPT app or developer settings, add a custom MCP app with this server URL. Select OAuth, sign in to Norvex "
     "and approve the connection. Enable the app in your conversation. Availability follows your ChatGPT plan and "
     "workspace settings."},
    {"Claude",
     "Open Customize → Connectors → Add custom connector. Paste this server URL and use automatic OAuth registration. "
     "Sign in to Norvex and approve access. For a personal fixed-key connection, set the Authorization request header "
     "to Bearer followed by your API key."},
    {"Grok",
     "Open Grok Connectors → New Connector → Custom. Paste this server URL and complete authentication. For the xAI "
     "API, use this URL as server_url and pass your API key as the MCP authorization value."},
    {"Custom bot", CUSTOM_INSTRUCTIONS},
}};
// Drawn at the foot of the assistant card whichever assistant is chosen. It is passed to tr as a
// key, so a change of wording here changes the key as well.
constexpr const char* SUGGESTED_PROMPT =
    "Ask your assistant to list every instrument and first look for the preferred bid, ask or last trade quote. If "
    "unavailable, use another verified price type and submit its actual type, observation date and source URL.";

// What the builders need for one render. It holds references to the view and the form, so it must
// not outlive the render call; handlers that run later take a copy of weak instead.
struct Frame {
    const NorvexView& view;
    const IntegrationsForm& form;
    ui::WeakEntity<NorvexView> weak;
    // The English text is itself the key. Messages in the form are kept untranslated and pass
    // through here on each draw, so they follow the current locale.
    std::string tr(std::string_view key) const { return i18n::tr(view.preferences.locale, key); }
    // False when no popup is open. Only the variant is compared.
    bool popup_is(OpenPopup::Variant variant) const { return view.open_popup && view.open_popup->variant == variant; }
};

// Takes text that is already translated; callers chain an id, a width limit or a reveal onto the
// returned div.
ui::Div line(std::string text, ui::Hsla color) {
    return ui::div().w_full().min_w(0).text_size(ts::label).line_height(20).text_color(color).child(
        ui::text(std::move(text)));
}

ui::Div card_heading(std::string text) {
    return ui::div()
        .text_size(ts::card_title)
        .font_weight(500)
        .text_color(theme::ink())
        .child(ui::text(std::move(text)));
}

// Leaves the padding and the id to the caller. The text is shown as given, without translation,
// since it is meant to be copied literally.
ui::Div code_box(std::string text, float size) {
    return ui::div()
        .w_full()
        .min_w(0)
        .rounded(theme::radius::lg)
        .bg(theme::sand())
        .font_family(theme::code_font)
        .text_size(size)
        .line_height(20)
        .text_color(theme::ink())
        .child(ui::text(std::move(text)));
}

ui::Div back_row(const Frame& f) {
    return ui::div().flex_row().items_start().child(
        ui::div()
            .id("int-back-settings")
            .flex_row()
            .items_center()
            .gap(6)
            .text_size(ts::label)
            .text_color(theme::ink())
            .cursor_pointer()
            .hover(ui::HoverStyle().opacity(0.75f))
            .on_click(on_view(f.weak, &I::back_to_settings))
            .child(theme::icon("norvex/arrow-left.svg", theme::ink(), 14, 14))
            .child(ui::div().underline().child(ui::text(f.tr("settings")))));
}

// Field and menu are built from the same form value and the same open flag. A choice goes to
// choose_context_detail, which receives the value ("reference" or "full") and not the label.
ui::Div detail_select(const Frame& f) {
    // Anything other than "full" shows the reference label, so an unexpected value still gives the
    // field a text.
    const bool full = f.form.context_detail == "full";
    // An export keeps the menu shut even if the view still names this popup as open, so the detail
    // level can't be switched here while the export runs.
    const bool open = f.popup_is(OpenPopup::IntegrationDetail) && !f.form.exporting;
    ui::Div box =
        theme::select_field({.id = "int-ctx-detail-trigger",
                             .value = f.tr(full ? DETAILS[1].label : DETAILS[0].label),
                             .open = open,
                             .disabled = f.form.exporting,
                             .accessible_label = f.tr("context detail")},
                            on_view(f.weak, &NorvexView::toggle_popup, OpenPopup::of(OpenPopup::IntegrationDetail)));
    std::vector<theme::ChoiceOption> options;
    for (const Detail& detail : DETAILS) options.push_back({.id = detail.value, .label = f.tr(detail.label)});
    // The menu is tied to the field by box_id, which repeats the trigger's id; the two strings
    // have to change together.
    return ui::div()
        .w(380)
        .max_w(ui::pct(100))
        .child(theme::choice_menu(
            {.id = "int-ctx-detail",
             .options = std::move(options),
             .chosen = f.form.context_detail,
             .open = open,
             .disabled = f.form.exporting,
             .full_width = true,
             .row_id_prefix = "int-ctx-opt-",
             .box_id = "int-ctx-detail-trigger",
             .min_width = 340},
            std::move(box),
            [weak = f.weak](std::string value, ui::Window&, ui::App& app) {
                // The handler runs after this render is over, when the Frame is gone. It therefore
                // captures only the weak handle and finds the page again through the view it is
                // given.
                weak.update(app, [&](NorvexView& v, NorvexView::Cx& cx) {
                    v.integrations_page->choose_context_detail(v, std::move(value), cx);
                });
            },
            on_view(f.weak, &NorvexView::close_popup, OpenPopup::IntegrationDetail)));
}

// The export button needs a personal key and no export under way. The card has its own error and
// notice lines, apart from those under the page header, so export messages appear next to the
// button that caused them.
ui::Div context_card(const Frame& f) {
    ui::Div card =
        theme::card()
            .id("int-ctx-card")
            .w_full()
            .max_w(CONTENT_WIDTH)
            .min_w(0)
            .flex_col()
            .items_start()
            .gap(14)
            .child(card_heading(f.tr("share context with your assistant")))
            .child(line(f.tr("Export your portfolio context for questions or an import proposal. The exported file "
                             "contains readable personal data."),
                        theme::muted())
                       .max_w(640))
            .child(ui::div()
                       .w_full()
                       .flex_col()
                       .gap(6)
                       .child(ui::div().text_size(ts::note).font_weight(500).child(ui::text(f.tr("context detail"))))
                       .child(detail_select(f)))
            .child(theme::secondary_button({.id = "int-export-ctx-btn",
                                            .label = f.tr("export context"),
                                            .compact = true,
                                            .disabled = !f.view.personal_key || f.form.exporting},
                                           on_view(f.weak, &I::export_context)));
    // The builder is moved through the call and assigned back, so that the card can take a further
    // line below. Error and notice are tested separately and may both show.
    if (!f.form.export_error.empty())
        card = std::move(card).child(line(f.tr(f.form.export_error), theme::error_text()).id("int-ctx-error"));
    if (!f.form.export_notice.empty())
        card = std::move(card).child(line(f.tr(f.form.export_notice), theme::ink()).id("int-ctx-message"));
    return card;
}

// Turns a value into the tail of an element id by replacing spaces: "Custom bot" becomes
// "Custom-bot", which gives "int-ast-opt-Custom-bot". Other characters are kept.
std::string element_value(std::string value) {
    for (char& c : value)
        if (c == ' ') c = '-';
    return value;
}

// Built like detail_select, but without a disabled state, so the assistant can be changed during
// an export.
ui::Div assistant_select(const Frame& f) {
    const bool open = f.popup_is(OpenPopup::IntegrationAssistant);
    const std::string& chosen = f.form.assistant;
    // Product names are shown as they are; "Custom bot" is the one value that is an ordinary
    // phrase, so it alone is translated, here and in the options below.
    ui::Div box =
        theme::select_field({.id = "int-ast-trigger",
                             .value = chosen == "Custom bot" ? f.tr(chosen) : chosen,
                             .open = open,
                             .accessible_label = f.tr("assistant")},
                            on_view(f.weak, &NorvexView::toggle_popup, OpenPopup::of(OpenPopup::IntegrationAssistant)));
    std::vector<theme::ChoiceOption> options;
    for (const Assistant& assistant : ASSISTANTS) {
        const std::string value = assistant.value;
        options.push_back({.id = value,
                           .label = value == "Custom bot" ? f.tr(value) : value,
                           .element_id = "int-ast-opt-" + element_value(value)});
    }
    return ui::div()
        .w(260)
        .max_w(ui::pct(100))
        .child(theme::choice_menu(
            {.id = "int-ast",
             .options = std::move(options),
             .chosen = chosen,
             .open = open,
             .full_width = true,
             .box_id = "int-ast-trigger",
             .min_width = 220},
            std::move(box),
            [weak = f.weak](std::string value, ui::Window&, ui::App& app) {
                weak.update(app, [&](NorvexView& v, NorvexView::Cx& cx) {
                    v.integrations_page->choose_assistant(v, std::move(value), cx);
                });
            },
            on_view(f.weak, &NorvexView::close_popup, OpenPopup::IntegrationAssistant)));
}

// Three outcomes: Codex gets its text with a configuration to copy, the other named assistants get
// a single line, and "Custom bot" or an unknown value gets the generic text with the header
// sample.
ui::Div instructions(const Frame& f) {
    const std::string& chosen = f.form.assistant;
    if (chosen == "Codex") {
        // Built once and used for both the box and the copy handler, so what is copied is exactly
        // what is shown.
        const std::string configuration = integrations_views::codex_configuration(f.form.mcp_url);
        return ui::div()
            .w_full()
            .min_w(0)
            .flex_col()
            .items_start()
            .gap(10)
            .child(line(f.tr(ASSISTANTS[0].instructions), theme::ink()))
            .child(code_box(configuration, ts::hint).id("int-codex-cfg").p(14))
            .child(theme::link_button({.id = "int-copy-codex-cfg", .label = f.tr("copy configuration")},
                                      on_view(f.weak, &I::copy_text, configuration)));
    }
    for (const Assistant& assistant : ASSISTANTS) {
        // "Custom bot" is in the table for the menu's sake but is passed over here, because its
        // text needs the header box that the fallback adds.
        if (chosen == assistant.value && chosen != "Custom bot")
            return line(f.tr(assistant.instructions), theme::ink()).id("int-ast-instructions");
    }
    return ui::div()
        .w_full()
        .min_w(0)
        .flex_col()
        .gap(8)
        .child(line(f.tr(CUSTOM_INSTRUCTIONS), theme::ink()).id("int-ast-instructions"))
        .child(ui::div()
                   .id("int-custom-header")
                   .p(10)
                   .rounded(theme::radius::md)
                   .bg(theme::sand())
                   .font_family(theme::code_font)
                   .text_size(ts::hint)
                   .text_color(theme::ink())
                   .child(ui::text("Authorization: Bearer YOUR_API_KEY")));
}

// Called only when mcp_url is filled, so the address, its copy button and the Codex configuration
// have a value to work with.
ui::Div assistant_card(const Frame& f) {
    // Grows from a basis of zero, so the address takes the width that the copy button beside it
    // leaves over.
    ui::Div url_column =
        ui::div()
            .flex_grow(1)
            .flex_shrink(1)
            .flex_basis(0)
            .min_w(0)
            .flex_col()
            .gap(6)
            .child(ui::div().text_size(ts::label).font_weight(500).child(ui::text(f.tr("MCP server URL"))))
            .child(ui::div()
                       .id("int-mcp-url")
                       .w_full()
                       .min_h(44)
                       .py(10)
                       .px(13)
                       .rounded(theme::radius::control)
                       .border(1)
                       .border_color(theme::line())
                       .bg(theme::sand())
                       .font_family(theme::code_font)
                       .text_size(ts::label)
                       .flex_row()
                       .items_center()
                       .child(ui::text(f.form.mcp_url)));
    return theme::card()
        .id("int-ast-card")
        .w_full()
        .max_w(CONTENT_WIDTH)
        .min_w(0)
        .flex_col()
        .items_start()
        .gap(16)
        .child(card_heading(f.tr("connect an assistant")))
        .child(
            ui::div()
                .w_full()
                .min_w(0)
                .flex_row()
                .items_end()
                .gap(12)
                .child(std::move(url_column))
                .child(theme::secondary_button({.id = "int-copy-mcp-url", .label = f.tr("copy URL"), .compact = true},
                                               on_view(f.weak, &I::copy_text, f.form.mcp_url))))
        .child(ui::div()
                   .flex_col()
                   .gap(6)
                   .child(ui::div().text_size(ts::label).font_weight(500).child(ui::text(f.tr("assistant"))))
                   .child(assistant_select(f)))
        .child(instructions(f))
        .child(ui::div()
                   .w_full()
                   .min_w(0)
                   .text_size(ts::note)
                   .line_height(20)
                   .text_color(theme::muted())
                   .child(ui::text(f.tr(SUGGESTED_PROMPT))));
}

}  // namespace

namespace integrations_views {

std::string codex_configuration(std::string_view mcp_url) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string quoted;
    for (const char c : mcp_url) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
        // characters. As unsigned values they reach the last branch, which keeps UTF-8 sequences
        // whole.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            quoted += "\\u00";
            // The high half of the byte comes first: 0x7F gives 7, then F.
            quoted += HEX[byte >> 4];
            quoted += HEX[byte & 0xF];
        } else {
            quoted += c;
        }
    }
    return "[mcp_servers.norvex]\nurl = \"" + quoted + "\"\nbearer_token_env_var = \"NORVEX_MCP_TOKEN\"";
}

}  // namespace integrations_views

// The inputs are created on the page's own members, with the table above naming which member each
// row fills.
IntegrationsPage IntegrationsPage::create(NorvexView& view, NorvexView::Cx& cx) {
    IntegrationsPage page;
    create_inputs(page, page.inputs, INPUTS, view, cx);
    return page;
}

ui::Element IntegrationsPage::render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    // Refers to this page's form directly, so the builders see the state as it is during this
    // call.
    const Frame f{view, integrations, cx.weak_entity()};
    ui::Div page = ui::div()
                       .id("integrations-page")
                       .w_full()
                       .min_w(0)
                       .pt(28)
                       .px(40)
                       .pb(36)
                       .flex_col()
                       .gap(16)
                       .text_color(theme::ink())
                       .child(back_row(f))
                       .child(ui::div()
                                  .mb(4)
                                  .flex_col()
                                  .gap(6)
                                  .child(ui::div()
                                             .id("page-title-10")
                                             .role(ui::Role::Heading)
                                             .text_size(ts::workspace_title)
                                             .line_height(35)
                                             .font_weight(400)
                                             .child(ui::text(f.tr("integrations"))))
                                  .child(line(f.tr("Connect an assistant for market prices, portfolio questions and "
                                                   "import proposals."),
                                              theme::muted())));
    // The lines stand under the header, far above the permissions a save
    // starts from: each is scrolled into view when it appears.
    if (!integrations.error.empty()) {
        // Sits above the notice, and an error does not suppress one: both lines are drawn when
        // both are set.
        page = std::move(page).child(
            line(f.tr(integrations.error), theme::error_text()).id("int-error").reveal_when_shown());
    }
    if (!integrations.notice.empty()) {
        ui::Div notice = line(f.tr(integrations.notice), theme::success()).id("int-message");
        if (!integrations.notice_stays_out_of_view) notice = std::move(notice).reveal_when_shown();
        page = std::move(page).child(std::move(notice));
    }
    page = std::move(page).child(context_card(f));
    // The address is tested before the loading flag, so a reload with an address already present
    // keeps the cards on screen instead of replacing them with the loading card.
    if (!integrations.mcp_url.empty()) {
        return std::move(page)
            .child(assistant_card(f))
            .child(integrations_views::key_card(view, *this, window, cx))
            .child(integrations_views::connections_card(view, integrations, f.weak))
            .child(settings_views::settings_footer(view, "int"));
    }
    if (integrations.loading) {
        return std::move(page).child(theme::card()
                                         .id("int-loading")
                                         .w_full()
                                         .max_w(CONTENT_WIDTH)
                                         .py(28)
                                         .text_size(ts::base)
                                         .text_color(theme::muted())
                                         .child(ui::text(f.tr("loading connections…"))));
    }
    // Reached with no address and no load running, for instance after a load that brought none.
    // The button starts load_integrations again.
    return std::move(page).child(ui::div().flex_row().items_start().child(theme::secondary_button(
        {.id = "int-retry-btn", .label = f.tr("retry"), .compact = true}, on_view(f.weak, &I::load_integrations))));
}

// Typing a name removes the line under the header, whatever action had set it, since loads, keys
// and connections share that one line. A notice stays.
void IntegrationsPage::on_name_changed(NorvexView&, NorvexView::Cx& cx) {
    integrations.error.clear();
    cx.notify();
}

}  // namespace norvex
