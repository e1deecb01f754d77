#pragma once
// What the sections of the tax settings page share while one frame is
// built: the frame's inputs and option lists, and the page's three controls
// (the labelled field, the row drop-down and the standard text input).
// Internal to the page.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pages/tax_settings/tax_settings_page.h"
#include "theme/theme.h"

namespace norvex::tax_settings_view {

using Weak = ui::WeakEntity<NorvexView>;
using RowChoice = void (TaxSettingsPage::*)(NorvexView&, std::uint64_t, std::string, NorvexView::Cx&);

// The option lists every card reads, built once a frame.
struct Choices {
    std::vector<theme::ChoiceOption> brokers;
    std::vector<theme::ChoiceOption> countries;  // by lower-cased name
    std::vector<theme::ChoiceOption> sources;  // "all countries", then the countries
    std::vector<theme::ChoiceOption> asset_types;
    std::vector<theme::ChoiceOption> instruments;  // "all instruments", then the loaded ones
    std::vector<theme::ChoiceOption> currencies;
};

struct Frame {
    const NorvexView& view;
    const TaxSettingsForm& form;
    Locale locale;
    std::string today;
    Choices choices;
    ui::Window& window;
    ui::App& app;
    Weak weak;

    std::string tr(std::string_view key) const;
    bool open(TaxSettingsDropdown dropdown, std::uint64_t row) const;
};

Choices build_choices(const NorvexView& view, Locale locale);

// The label above its control, taking an equal share of its row.
ui::Div labeled_field(std::string label, ui::Element control);
// The free half of a row.
ui::Div empty_cell();
// Two cells side by side at full width.
ui::Div field_row(ui::Div left, ui::Div right);

struct DropdownSpec {
    std::string base_id;
    std::string value;
    std::vector<theme::ChoiceOption> options;
    // The value of the chosen option; none is chosen when no option has it.
    std::string chosen;
    TaxSettingsDropdown dropdown = TaxSettingsDropdown::PeriodCountry;
    std::uint64_t row = 0;
    RowChoice on_choose = nullptr;
};
ui::Div dropdown(const Frame& frame, DropdownSpec spec);
ui::Div text_input(const Frame& frame, const NorvexView::Input& input, std::string id);

// A section's header: the number badge, the title over its description, and
// at the end the add link when there is one.
ui::Div section_header(std::string number, std::string title, std::string description, std::optional<ui::Div> link);
// A card's sub-section heading over its description.
ui::Div sub_heading(std::string heading, std::string description);
// The red underlined remove link of a card.
ui::Div remove_link(std::string id, std::string label, ui::ClickHandler on_click);

// The country's name in the locale, else its code.
std::string country_label(Locale locale, std::string_view code);
// "€", "$" or the code.
std::string currency_label(format::Currency currency);

// Sections 02 and 03 with their rule cards.
ui::Div rule_section(const Frame& frame, tax::TaxEventKind kind);

}  // namespace norvex::tax_settings_view
