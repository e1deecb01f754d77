// The positions step: one card per prepared position with its exclusion, its
// investment, broker, group and income source country, the details of the
// records approving it would create, its problems, and the approval bar.

#include <string>
#include <utility>
#include <vector>

#include "forms/options.h"
#include "main/listeners.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "pages/imports/imports_parts.h"
#include "settings/i18n.h"

namespace norvex::views::imports {

namespace {

using P = ImportsPage;
using theme::ChoiceOption;
using Options = std::vector<ChoiceOption>;
using Cx = NorvexView::Cx;
namespace ts = theme::text_size;

using ChooseAction = void (ImportsPage::*)(NorvexView&, std::size_t, std::string, Cx&);

// Binds one ImportsPage action and one position index into a menu handler, so the six choice boxes
// of this step share the same plumbing. The index is the position's place in prepared->positions
// when the frame was drawn. The handler holds only a weak handle, so an open menu does not keep
// the view alive.
theme::ChooseHandler choose(ui::WeakEntity<NorvexView> weak, ChooseAction action, std::size_t index) {
    return [weak, action, index](std::string id, ui::Window&, ui::App& app) {
        // The inner lambda captures by reference, index and id included, so it has to run before
        // update returns; id is moved out because it is not needed afterwards.
        weak.update(app, [&](NorvexView& v, Cx& cx) { (v.imports_page.get()->*action)(v, index, std::move(id), cx); });
    };
}

// Falls back to the bare code when the locale has no name for it, so an unknown code still shows
// something readable.
std::string country_label(Locale locale, std::string_view code) {
    std::optional<std::string_view> name = format::country_name(locale, code);
    return std::string(name ? *name : code);
}

// The five option lists of the step, built once a frame.
struct StepOptions {
    Options investments;
    Options brokers;
    Options groups;
    Options countries;
    Options currencies;
};

// Fills the lists from the decrypted context and the fixed code tables. The review's context must
// be set, since it is dereferenced unchecked. The first entry of investments, brokers, groups and
// countries has an empty id and stands for "nothing chosen"; country_block relies on that place,
// because it relabels countries[0]. Currencies have no such entry.
StepOptions step_options(const Frame& f) {
    StepOptions o;
    const norvex::imports::DecryptedContext& context = *f.review.context;
    o.investments.push_back({.id = "", .label = f.tr("use proposed investment")});
    for (const portfolio::Instrument& instrument : context.instruments) {
        o.investments.push_back({.id = instrument.id,
                                 .label = instrument.listing.ticker + " · " + instrument.listing.exchange + " · " +
                                          std::string(format::currency_sign(instrument.listing.currency))});
    }
    o.brokers.push_back({.id = "", .label = f.tr("use proposed broker")});
    for (const portfolio::Broker& broker : context.brokers) {
        // A blank account name would leave the label ending in a bare separator, so the broker's
        // base currency sign takes its place and still helps to tell two accounts at one broker
        // apart.
        const bool named = forms::trimmed_reading(broker.account_name).size() > 0;
        o.brokers.push_back(
            {.id = broker.id,
             .label = broker.display_name + " · " +
                      (named ? broker.account_name : std::string(format::currency_sign(broker.base_currency)))});
    }
    o.groups.push_back({.id = "", .label = f.tr("use proposed group")});
    // "no group" is a real decision and differs from the empty id, which keeps the proposal.
    // choices_row maps an explicit "no group" choice to this same id, so both spellings must
    // change together.
    o.groups.push_back({.id = "__none", .label = f.tr("no group")});
    for (const portfolio::PortfolioGroup& group : context.groups)
        o.groups.push_back({.id = group.id, .label = group.name});
    o.countries.push_back({.id = "", .label = f.tr("unspecified")});
    for (std::string_view code : forms::COUNTRY_CODES)
        o.countries.push_back({.id = std::string(code), .label = country_label(f.locale, code)});
    for (const forms::Option& option : forms::currency_options(format::ALL_CURRENCIES))
        o.currencies.push_back({.id = option.value, .label = option.label});
    return o;
}

// Finds the label by a linear search on the id. The fallback covers an id that is not in the list,
// such as a chosen record that the context does not hold.
std::string label_of(const Options& options, const std::string& chosen, std::string fallback) {
    for (const ChoiceOption& option : options) {
        if (option.id == chosen) return option.label;
    }
    return fallback;
}

struct SelectSpec {
    std::string id;
    // A reference, not a copy: the list must outlive the call to select, which copies it only when
    // the menu is open.
    const Options& options;
    std::string chosen;
    std::string value;  // the box's text
    // Identifies the menu by kind and position index, so that opening the broker menu of one card
    // leaves those of the other cards closed.
    OpenPopup popup;
    bool disabled = false;
};

// Joins the closed box and its menu under one id. The box toggles this exact popup, while
// dismissing the menu closes by variant alone, without the index.
ui::Div select(const Frame& f, SelectSpec spec, theme::ChooseHandler on_choose) {
    const bool open = f.popup_open(spec.popup);
    ui::Div box =
        theme::select_field({.id = spec.id, .value = std::move(spec.value), .open = open, .disabled = spec.disabled},
                            on_view(f.weak, &NorvexView::toggle_popup, spec.popup));
    // A closed menu gets an empty list. With several choice boxes on each card, copying the
    // country and currency lists for all of them every frame would be wasted work.
    return theme::choice_menu(
        {.id = spec.id,
         .options = open ? spec.options : Options{},
         .chosen = std::move(spec.chosen),
         .open = open,
         .disabled = spec.disabled,
         .full_width = true},
        std::move(box), std::move(on_choose),
        on_view(f.weak, &NorvexView::close_popup, static_cast<OpenPopup::Variant>(spec.popup.variant)));
}

// Popups carry 32-bit indexes, hence the explicit narrowing; an index above 4294967295 would wrap
// around.
std::uint32_t u32(std::size_t i) { return static_cast<std::uint32_t>(i); }

// Takes the heading from the prepared instrument first and from the proposal only when there is
// none, so a matched or edited instrument wins over what was read from the import.
ui::Div card_header(const Frame& f, const norvex::imports::PreparedPosition& p, std::size_t i) {
    const std::optional<norvex::imports::ImportInstrument>& proposed = p.position.instrument;
    // The position's ref stays as the title when the ticker is empty, so a card is never headed by
    // an empty ticker.
    std::string title = p.ref;
    std::string exchange;
    std::string name;
    if (p.instrument) {
        if (!p.instrument->listing.ticker.empty()) title = p.instrument->listing.ticker;
        exchange = p.instrument->listing.exchange;
        name = p.instrument->name;
    } else if (proposed) {
        if (!proposed->ticker.empty()) title = proposed->ticker;
        exchange = proposed->exchange;
        name = proposed->name.value_or("");
    }
    const std::string status = f.tr(p.creates_holding ? "new position" : "existing position");
    // A blank name drops the separator too: the name "Acme" gives "Acme · new position", an empty
    // one just "new position".
    const std::string status_line = forms::trimmed_reading(name).empty() ? status : name + " · " + status;
    return ui::div()
        .w_full()
        .min_w(0)
        .flex_row()
        .flex_wrap()
        .items_start()
        .justify_between()
        .gap(16)
        .child(
            ui::div()
                .flex_grow(1)
                .flex_shrink(1)
                .flex_basis(0)
                .min_w(220)
                .flex_col()
                .gap(4)
                .child(ui::div()
                           .flex_row()
                           .items_baseline()
                           .gap(8)
                           .child(ui::div()
                                      .id("imp-pos-title-" + std::to_string(i))
                                      .text_size(ts::card_title)
                                      .font_weight(500)
                                      .text_color(theme::ink())
                                      .child(ui::text(title)))
                           .child(ui::div().text_size(ts::label).text_color(theme::muted()).child(ui::text(exchange))))
                .child(line(status_line, ts::label, theme::muted()).id("imp-pos-status-" + std::to_string(i))))
        .child(theme::checkbox({.id = "import-pos-exclude-" + std::to_string(i),
                                .label = f.tr("exclude this position"),
                                .checked = p.excluded,
                                .font_size = ts::label},
                               on_view(f.weak, &P::toggle_import_exclude, p.ref)));
}

// Each of the three boxes settles its value in the same order: the user's recorded choice, then
// the existing record the position was matched to, then the empty id, which reads as "use proposed
// …". The row is dimmed for an excluded position and its boxes are disabled, but it stays visible
// so that the choices can still be read.
ui::Div choices_row(const Frame& f, const StepOptions& o, const norvex::imports::PreparedPosition& p, std::size_t i) {
    const norvex::imports::PositionChoice* choice = nullptr;
    // A position without an entry here has had no decision recorded; choice then stays null and
    // each box falls through to the matched record.
    if (auto found = f.review.choices.positions.find(p.ref); found != f.review.choices.positions.end())
        choice = &found->second;
    const bool disabled = f.review.busy || p.excluded;
    const std::string n = std::to_string(i);

    std::string investment;
    if (choice && choice->instrument_id) {
        investment = *choice->instrument_id;
    } else if (!p.creates_instrument && p.instrument) {
        // A record that is yet to be created is not in the option list, so its id is not used; the
        // box stays on the empty id and shows the proposal entry instead.
        investment = p.instrument->id;
    }
    std::string broker;
    if (choice && choice->broker_id) {
        broker = *choice->broker_id;
    } else if (!p.creates_broker && p.broker) {
        broker = p.broker->id;
    }
    std::string group;
    if (choice && choice->group_id) {
        // group_id is an optional inside an optional. Outer empty means no decision was made,
        // inner empty means "no group" was picked, and a string is a group's id. Only the middle
        // case turns into "__none"; reading it as the empty id would show the proposed group
        // instead.
        group = choice->group_id->value_or("__none");
    } else if (!p.creates_group && p.group) {
        group = p.group->id;
    }
    const std::string inst_fallback = f.tr("use proposed investment");
    const std::string brk_fallback = f.tr("use proposed broker");
    const std::string grp_fallback = f.tr("use proposed group");
    return ui::div()
        .w_full()
        .min_w(0)
        .opacity(p.excluded ? 0.6f : 1.0f)
        .flex_row()
        .flex_wrap()
        .gap(16)
        .child(labeled_select(f.tr("investment"), select(f,
                                                         {"imp-pos-inst-" + n, o.investments, investment,
                                                          label_of(o.investments, investment, inst_fallback),
                                                          OpenPopup::of(OpenPopup::ImportInstrument, u32(i)), disabled},
                                                         choose(f.weak, &P::choose_import_investment, i))))
        .child(labeled_select(f.tr("broker / account"),
                              select(f,
                                     {"imp-pos-brk-" + n, o.brokers, broker, label_of(o.brokers, broker, brk_fallback),
                                      OpenPopup::of(OpenPopup::ImportBroker, u32(i)), disabled},
                                     choose(f.weak, &P::choose_import_broker, i))))
        .child(labeled_select(f.tr("group"),
                              select(f,
                                     {"imp-pos-grp-" + n, o.groups, group, label_of(o.groups, group, grp_fallback),
                                      OpenPopup::of(OpenPopup::ImportGroup, u32(i)), disabled},
                                     choose(f.weak, &P::choose_import_group, i))));
}

// Decides between a select and a plain line for the income country. A new instrument always gets
// the select; an existing one gets it only if it is a security whose stored record has neither an
// income nor an issuer country. A true result also guarantees that p.instrument is set, which
// country_block needs before it dereferences it.
bool offers_country_select(const Frame& f, const norvex::imports::PreparedPosition& p) {
    if (!p.instrument) return false;
    if (p.creates_instrument) return true;
    // The stored record from the context is tested, not p.instrument. country_block shows
    // p.instrument's income country as the current choice, so testing that copy would turn the
    // select into plain text as soon as a country was set on it.
    for (const portfolio::Instrument& instrument : f.review.context->instruments) {
        if (instrument.id != p.instrument->id) continue;
        const std::string& type = instrument.asset_type;
        // The comparison is exact, including case, so "etf" would not count as a security here.
        const bool security = type == "share" || type == "ETF" || type == "bond" || type == "fund";
        return security && instrument.extras->income_country.value_or("").empty() &&
               instrument.extras->issuer_country.value_or("").empty();
    }
    return false;
}

// Shows the income country as text or as a select. The text takes the income country, then the
// issuer's, then "unspecified": with income empty and issuer "DE" it names Germany.
ui::Div country_block(const Frame& f, const StepOptions& o, const norvex::imports::PreparedPosition& p, std::size_t i) {
    if (!offers_country_select(f, p)) {
        std::string country = f.tr("unspecified");
        if (p.instrument) {
            const std::string income = p.instrument->extras->income_country.value_or("");
            const std::string issuer = p.instrument->extras->issuer_country.value_or("");
            if (!income.empty()) {
                country = country_label(f.locale, income);
            } else if (!issuer.empty()) {
                country = country_label(f.locale, issuer);
            }
        }
        return line(f.tr("income source country") + ": " + country, ts::label, theme::ink())
            .id("imp-pos-src-line-" + std::to_string(i));
    }
    // A copy for this card, because the shared list in StepOptions must not take on this
    // position's issuer label or extra country.
    Options countries = o.countries;
    const std::string issuer = p.instrument->extras->issuer_country.value_or("");
    if (!issuer.empty()) {
        // Only the label of the first entry changes; its id stays empty, so picking it still means
        // that no income country is set explicitly.
        countries[0].label = i18n::tr_params(f.locale, "Use issuer domicile · {country}",
                                             {{"country", country_label(f.locale, issuer)}});
    }
    const std::string chosen = p.instrument->extras->income_country.value_or("");
    // "\x01" is a marker that no real label equals, so getting it back means the chosen code is
    // not in the list. The code is then added at the end, so the menu has an entry to mark as
    // chosen.
    if (!chosen.empty() && label_of(countries, chosen, "\x01") == "\x01")
        countries.push_back({.id = chosen, .label = country_label(f.locale, chosen)});
    // With nothing chosen and issuer "DE", the box reads "Use issuer domicile · Germany"; with
    // "FR" chosen it reads "France" whatever the issuer is.
    const std::string value = chosen.empty() ? countries[0].label : country_label(f.locale, chosen);
    // 380 px at least, and as wide as the whole choice needs ("Use issuer
    // domicile · {country}" runs longer in Hungarian and Romanian).
    return ui::div()
        .self_start()
        .min_w(380)
        .max_w(ui::pct(100))
        .opacity(p.excluded ? 0.6f : 1.0f)
        .child(labeled_select(f.tr("income source country"),
                              select(f,
                                     {"imp-pos-src-" + std::to_string(i), countries, chosen, value,
                                      OpenPopup::of(OpenPopup::ImportSource, u32(i)), f.review.busy || p.excluded},
                                     choose(f.weak, &P::choose_import_source_country, i))));
}

ui::Div input(const Frame& f, const NorvexView::Input& entity, std::string id) {
    return theme::form_input(entity, std::move(id), f.window, f.cx.app());
}

// Passing the code as its own fallback means a currency without a symbol shows as its code.
std::string currency_value(const std::string& code) { return currency_symbol(code, code); }

// Adds fields for each kind of record that the position would create. The text inputs live in the
// review, not here, and a kind whose inputs are not found is left out. Instrument inputs are keyed
// by position ref, broker and group inputs by the ref of the broker or group, so two positions
// that share a new broker edit the same inputs.
void add_new_record_fields(const Frame& f, const StepOptions& o, const norvex::imports::PreparedPosition& p,
                           std::size_t i, ui::Div& row) {
    const ImportReview& review = f.review;
    const std::string n = std::to_string(i);
    // Exclusion needs no test here, unlike in choices_row, because add_new_records returns before
    // this call for an excluded position.
    const bool busy = review.busy;
    if (p.creates_instrument && p.position.instrument) {
        if (auto found = review.instrument_inputs.find(p.ref); found != review.instrument_inputs.end()) {
            const std::string& code = p.position.instrument->currency;
            // The slots of the instrument inputs have a fixed meaning: 0 is the ticker, 1 the
            // exchange and 2 the name. The currency is a choice box between them and has no slot.
            row =
                std::move(row)
                    .child(labeled_input(f.tr("ticker"), input(f, found->second[0], "imp-new-ticker-" + n)))
                    .child(labeled_input(f.tr("exchange"), input(f, found->second[1], "imp-new-exch-" + n)))
                    .child(labeled_select(f.tr("currency"),
                                          select(f,
                                                 {"imp-new-inst-curr-" + n, o.currencies, code, currency_value(code),
                                                  OpenPopup::of(OpenPopup::ImportNewInstrumentCurrency, u32(i)), busy},
                                                 choose(f.weak, &P::choose_import_instrument_currency, i))))
                    .child(labeled_input(f.tr("name"), input(f, found->second[2], "imp-new-iname-" + n)));
        }
    }
    if (p.creates_broker && review.proposal) {
        const norvex::imports::ImportBroker* broker = nullptr;
        // The currency comes from the proposal's broker entry, found by ref. The fields appear
        // only if both that entry and its inputs exist.
        for (const norvex::imports::ImportBroker& candidate : review.proposal->brokers) {
            if (candidate.ref == p.position.broker_ref) {
                broker = &candidate;
                break;
            }
        }
        auto found = review.broker_inputs.find(p.position.broker_ref);
        if (broker && found != review.broker_inputs.end()) {
            // A proposed broker without a base currency is shown with EUR selected; this only
            // affects the display and writes nothing to the proposal.
            const std::string code = broker->base_currency.value_or("EUR");
            // Here slot 0 is the broker's name and slot 1 the account name. The element ids carry
            // the position index, which keeps them distinct when several cards show the same
            // broker.
            row = std::move(row)
                      .child(labeled_input(f.tr("new broker name"), input(f, found->second[0], "imp-new-bname-" + n)))
                      .child(labeled_input(f.tr("account name"), input(f, found->second[1], "imp-new-bacct-" + n)))
                      .child(labeled_select(f.tr("broker currency"),
                                            select(f,
                                                   {"imp-new-brk-curr-" + n, o.currencies, code, currency_value(code),
                                                    OpenPopup::of(OpenPopup::ImportNewBrokerCurrency, u32(i)), busy},
                                                   choose(f.weak, &P::choose_import_broker_currency, i))));
        }
    }
    if (p.creates_group && p.position.group_ref) {
        if (auto found = review.group_inputs.find(*p.position.group_ref); found != review.group_inputs.end()) {
            row = std::move(row).child(
                labeled_input(f.tr("new group name"), input(f, found->second, "imp-new-gname-" + n)));
        }
    }
}

// Appends the foldable block to the card, or leaves the card untouched when the position is
// excluded or creates no record.
void add_new_records(const Frame& f, const StepOptions& o, const norvex::imports::PreparedPosition& p, std::size_t i,
                     ui::Div& card) {
    if (p.excluded || !(p.creates_instrument || p.creates_broker || p.creates_group)) return;
    // The folding state is kept by ref in the review, not by index, so it stays with its position
    // if the list changes order.
    const bool unfolded = f.review.expanded_new_records.contains(p.ref);
    ui::Div block = ui::div().w_full().min_w(0).flex_col().gap(14).child(
        ui::div()
            .id("imp-new-details-toggle-" + std::to_string(i))
            .accessible_states({.expanded = unfolded})
            .flex_row()
            .items_center()
            .gap(6)
            .cursor_pointer()
            .hover(ui::HoverStyle().text_color(theme::success()))
            .on_click(on_view(f.weak, &P::toggle_import_new_records, p.ref))
            .child(
                theme::icon(unfolded ? "norvex/chevron-down.svg" : "norvex/chevron-right.svg", theme::muted(), 11, 11))
            .child(ui::div().text_size(ts::label).underline().child(ui::text(f.tr("check new record details")))));
    // The inputs are built only while unfolded; their text survives folding because it is held in
    // the review.
    if (unfolded) {
        ui::Div row =
            ui::div().id("imp-new-details-" + std::to_string(i)).w_full().min_w(0).flex_row().flex_wrap().gap(16);
        add_new_record_fields(f, o, p, i, row);
        block = std::move(block).child(std::move(row));
    }
    card = std::move(card).child(std::move(block));
}

ui::Div position_card(const Frame& f, const StepOptions& o, const norvex::imports::PreparedPosition& p, std::size_t i) {
    ui::Div card = theme::card()
                       .id("imp-pos-card-" + std::to_string(i))
                       .w_full()
                       .flex_col()
                       .gap(18)
                       .child(card_header(f, p, i))
                       .child(choices_row(f, o, p, i))
                       .child(country_block(f, o, p, i));
    // Works on the card in place, because the block is optional and must come between the country
    // and the problems.
    add_new_records(f, o, p, i, card);
    if (!p.issues.empty()) {
        ui::Div problems = ui::div().w_full().min_w(0).flex_col().gap(4);
        // Each issue is a translation key, so a new issue text needs an entry in the translations
        // to appear in the user's language.
        for (const std::string& problem : p.issues)
            problems =
                std::move(problems).child(line("• " + f.tr(problem), ts::label, theme::problem_text()).line_height(20));
        card = std::move(card).child(std::move(problems));
    }
    // Depends only on a broker being created, so the note is visible even while the record details
    // are folded.
    if (p.creates_broker) {
        card = std::move(card).child(
            line(f.tr("New brokers start with tax treatment marked as unknown. Check their settings after importing."),
                 ts::note, theme::muted())
                .line_height(20));
    }
    return card;
}

// Closes the step with the hint and the approve button. The button is off when there are no
// positions at all or while the review is busy.
ui::Div approval_bar(const Frame& f) {
    const bool empty = f.review.prepared->positions.empty();
    return ui::div()
        .w_full()
        .min_w(0)
        .pt(20)
        .border_t(1)
        .border_color(theme::line())
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(16)
        .child(ui::div()
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(0)
                   .min_w(240)
                   .text_size(ts::label)
                   .line_height(20)
                   .text_color(theme::muted())
                   .child(ui::text(f.tr("Approving positions prepares the transaction preview; it does not create "
                                        "records yet."))))
        .child(theme::primary_button({.id = "imports-approve-positions-btn",
                                      .label = f.tr("approve positions and continue"),
                                      .disabled = empty || f.review.busy},
                                     on_view(f.weak, &P::save_import_draft)));
}

}  // namespace

// Columns share the row equally from a basis of 0 but do not go below 200 px, so they wrap instead
// of being squeezed. The three boxes of choices_row need 3 × 200 + 2 × 16 = 632 px to stay on one
// line.
ui::Div labeled_select(std::string label, ui::Element select) {
    return ui::div()
        .flex_grow(1)
        .flex_shrink(1)
        .flex_basis(0)
        .min_w(200)
        .flex_col()
        .gap(6)
        .child(
            ui::div().text_size(ts::note).font_weight(500).text_color(theme::ink()).child(ui::text(std::move(label))))
        .child(std::move(select));
}

// Shares the select's layout so that text inputs and choice boxes line up when they are mixed in
// one row.
ui::Div labeled_input(std::string label, ui::Element input) {
    return labeled_select(std::move(label), std::move(input));
}

// Builds the whole step afresh from the frame. The review's context and prepared result must both
// be set, even for an empty list, which yields just the approval bar.
ui::Element render_positions_step(const Frame& f) {
    const StepOptions options = step_options(f);
    ui::Div step = ui::div().id("imports-positions-step").w_full().min_w(0).flex_col().gap(20);
    const std::vector<norvex::imports::PreparedPosition>& positions = f.review.prepared->positions;
    // The index goes into element ids, popup identities and choice handlers, so it must be the
    // place in prepared->positions; filtering or sorting only here would direct choices at the
    // wrong position.
    for (std::size_t i = 0; i < positions.size(); ++i)
        step = std::move(step).child(position_card(f, options, positions[i], i));
    return std::move(step).child(approval_bar(f));
}

}  // namespace norvex::views::imports
