#pragma once
// The small builders every portfolio dialog (trade, tax sections, holding,
// dividend, groups) is drawn with: a labelled field, a text input, a choice
// chip, a summary row, a money text read from a cents text and the dialog
// select with its drop-down. They keep no state; which select is open lives
// in the view's open popup under a ModalSelect key.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forms/options.h"
#include "main/norvex_view.h"
#include "money/format.h"
#include "theme/choice_menu.h"
#include "ui.h"

namespace norvex::portfolio_modals {

using Weak = ui::WeakEntity<NorvexView>;

// The selects of the portfolio dialogs. The trade and dividend dialogs are
// never open together, so their tax sections share the tax keys.
enum class ModalSelect : std::uint32_t {
    HoldingInstrument,
    HoldingAssetType,
    HoldingCurrency,
    HoldingPreferredPrice,
    HoldingIssuer,
    HoldingBroker,
    HoldingGroup,
    HoldingIncomeCountry,
    TradeHolding,
    TradeExecutionCurrency,
    TradeFeeCurrency,
    DividendCurrency,
    TaxResidence,
    TaxSource,
    TaxRegime,
    TaxLossTreatment,
    TaxBasis,
    TaxWithholding,
    TaxCredit,
    TaxFilingCurrency,
};

OpenPopup modal_popup(ModalSelect key);
bool select_open(const NorvexView& view, ModalSelect key);

// Nothing can be typed into these inputs while a save runs.
void set_inputs_disabled(std::initializer_list<const NorvexView::Input*> inputs, bool disabled, ui::App& app);

// A number no other opening of a portfolio dialog had: a task's result
// applies only to the form with its number.
std::uint64_t next_form_instance();

// A column sharing its row equally with its neighbours, at least 220 wide.
ui::Div labeled_field(std::string label, ui::Element control);
// A 46 px input bound to `input`. Editing stops while `disabled`: the
// entity itself is switched by the dialog's saving state.
ui::Div modal_input(std::string id, const NorvexView::Input& input, ui::Window& window, ui::App& app);
// One of a row of choices, `selected` the chosen one: a reader is told it as
// a radio button, checked when chosen.
ui::Div chip(std::string id, std::string label, bool selected, ui::ClickHandler on_click);
ui::Div summary_row(std::string label, std::string value, bool emphasised, std::string id = {});
// A wrapping row of fields, 14 px apart.
ui::Div field_row();
// A preview's message, or nothing when the form's error line shows it
// already (the save was refused for it): each message shows once.
const std::string& unless_form_error(const std::string& message, const std::string& form_error);
// The money text of a cents text ("-1234"); "—" for no or an unreadable text.
std::string signed_money(Locale locale, format::Currency currency, const std::optional<std::string>& cents_text);

// The currencies in menu order, each labelled with its sign.
std::vector<forms::Option> currency_sign_options();
std::optional<format::Currency> currency_from_code(std::string_view code);
// "needs review"-style first row (empty value), then the tax countries, then
// `current` when it is none of them; labels are country names or the code.
std::vector<forms::Option> country_choice_options(Locale locale, std::string first_label, const std::string& current);
// The label of `code` among `options`; `fallback` when none has it.
std::string option_label(const std::vector<forms::Option>& options, std::string_view value, std::string fallback);

// Runs after the popup was closed, with the chosen row's value.
using SelectChoice = std::function<void(NorvexView&, const std::string& value, NorvexView::Cx&)>;

struct DialogSelect {
    std::string id;
    ModalSelect key = ModalSelect::TradeHolding;
    std::string value;  // the trigger's text
    std::vector<forms::Option> options;
    std::string chosen;  // the value whose row is filled and ticked
    bool disabled = false;
    // In place of `options`, a long list kept between frames whose rows are
    // built only in view (theme::ChoiceMenuOptions::long_list).
    std::shared_ptr<const theme::LongChoiceList> long_list{};
    const ui::Window* window = nullptr;
    // While the long list is being made: what its menu says until it is
    // there (theme::ChoiceMenuOptions::loading_label).
    std::string loading_label{};
};

// The select box with, while open and enabled, its menu: rows "{id}-opt-{k}".
ui::Div dialog_select(const NorvexView& view, Weak weak, DialogSelect select, SelectChoice choose);

// What the cancel of the holding, trade and dividend dialogs does, their
// record's state given: nothing while it saves; without force, after a
// conflict it closes and reloads the account, from a delete confirmation it
// steps back; else it closes (`drop`).
struct ClosingForm {
    bool saving = false;
    bool conflict = false;
    bool& confirming_delete;
    std::string& error;
};
void close_modal(NorvexView& view, bool force, ClosingForm form, const std::function<void()>& drop, NorvexView::Cx& cx);

}  // namespace norvex::portfolio_modals
