#pragma once
// The dialogs that several pages open (price, holding, trade, dividend,
// groups, and the price history): their records, the price dialog's input
// and the subscriptions of the open dialog's inputs, created and reset with
// the session. A dialog is open exactly while its record is present.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "api/jobs/account_data.h"
#include "dialogs/dividend_dialog.h"
#include "dialogs/groups_dialog.h"
#include "dialogs/holding_dialog.h"
#include "dialogs/price_dialog.h"
#include "dialogs/trade_dialog.h"
#include "main/input_set.h"
#include "main/norvex_view.h"
#include "main/view_inputs.h"
#include "theme/choice_menu.h"
#include "ui.h"

namespace norvex {

// The translated placeholders of the open dialog's inputs, written again
// when the language changes. Held weakly: a closed dialog's inputs go with
// its record, and each new entry lets go of those gone.
class DialogPlaceholders {
public:
    void add(const NorvexView::Input& input, std::string_view key);
    void apply(Locale locale, ui::App& app) const;
    std::size_t size() const { return inputs_.size(); }

private:
    std::vector<std::pair<ui::WeakEntity<ui::TextInput>, std::string_view>> inputs_;
};

struct PortfolioDialogs {
    // The price dialog's quote date.
    NorvexView::Input quote_date_input;
    InputSet inputs;

    std::optional<PriceForm> price_form;
    std::optional<HoldingForm> holding_form;
    std::optional<TradeForm> trade_form;
    std::optional<DividendForm> dividend_form;
    std::optional<GroupsEditor> groups_editor;
    PriceHistoryPager price_history;
    PriceWork price_work;
    // What the price dialog of every listing lists, for the loaded data.
    std::optional<PriceListings> price_listings;
    // The subscriptions of the open holding, trade or dividend dialog's
    // inputs (the price dialog's rows keep theirs with their inputs).
    std::vector<ui::Subscription> dialog_subscriptions;
    DialogPlaceholders dialog_placeholders;
    // The trade dialog's holding drop-down, made again only when the loaded
    // data or the language change: on a worker while the dialog shows, so
    // that the drop-down opens on a list already made.
    struct HoldingChoices {
        std::uint64_t data_version = 0;
        Locale locale = Locale::En;
        std::shared_ptr<const theme::LongChoiceList> list;
        // The data version and language of the list a worker is making.
        std::optional<std::pair<std::uint64_t, Locale>> pending;
        bool made_for(std::uint64_t version, Locale for_locale) const {
            return list && data_version == version && locale == for_locale;
        }
    };
    HoldingChoices trade_holding_choices;

    static PortfolioDialogs create(NorvexView& view, NorvexView::Cx& cx);
    // The price dialog's quote date: an edit clears its error, Enter saves.
    void on_quote_date_changed(NorvexView& view, NorvexView::Cx& cx);
    void on_quote_date_enter(NorvexView& view, NorvexView::Cx& cx);
    bool has_open_dialog() const;
    // Stops a running price synchronisation.
    void reset();
    // The open dialog's placeholders in the new language.
    void locale_changed(NorvexView& view, NorvexView::Cx& cx);
    // An open groups dialog follows the loaded groups.
    void account_data_loaded(NorvexView& view, jobs::AccountData& data, NorvexView::Cx& cx);
    // An open price dialog's rows show their listings as loaded now.
    void loaded_data_edited(NorvexView& view, NorvexView::Cx& cx);
    void follow_loaded_listings(NorvexView& view, NorvexView::Cx& cx);
};

// An input of the open holding, trade, dividend or groups dialog, made as
// `options` say; a translated placeholder follows the language while the
// dialog is open.
NorvexView::Input make_dialog_input(NorvexView& view, const InputOptions& options, NorvexView::Cx& cx);

}  // namespace norvex
