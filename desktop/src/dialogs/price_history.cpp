// The price history of one instrument: its pager, the page loads and their
// result, and the dialog that lists the observations.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "api/jobs/portfolio.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/price_texts.h"
#include "main/listeners.h"
#include "main/page_hooks.h"
#include "main/view_tasks.h"
#include "money/decimal.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "page_kit/modal_frame.h"
#include "runtime_job.h"
#include "security/crypto.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using Cx = NorvexView::Cx;
using Entry = price_history::PriceHistoryEntry;
namespace ts = theme::text_size;

// For the times an entry was recorded, updated and fetched; the time of the quote itself goes
// through format_quote_time.
constexpr std::string_view HISTORY_TIME_FORMAT = "%H:%M:%S";

using PageOutcome = TaskOutcome<price_history::PriceHistoryPage>;

// Two things can fail: the task itself, or the request it carried. The general message stands for
// the first and is replaced when the task did succeed, by the page or by the request's own error
// text.
void on_load_price_history_done(NorvexView& view, PageOutcome outcome, const std::string& request_id, Cx& cx) {
    PriceHistoryPager& pager = view.portfolio_dialogs->price_history;
    std::variant<price_history::PriceHistoryPage, std::string> result = std::string(SOMETHING_WENT_WRONG);
    if (outcome.succeeded()) {
        if (outcome.value()) {
            result = std::move(*outcome.value());
        } else {
            result = outcome.value().error().message;
        }
    }
    // A page nobody looks at any more still ends its load (without a
    // redraw), so the pager is never left waiting for an answer that came.
    const bool shown = page_hooks::price_history_shown(view);
    // The id lets the pager tell whether this answer belongs to its newest load; for an older one
    // the call changes nothing.
    pager.apply_page(request_id, std::move(result));
    if (shown) cx.notify();
}

// The arguments are taken by value because the coroutine goes on after its caller has returned,
// when references to the caller's strings would be gone. The view is held weakly, so a pending
// load does not keep it alive.
ui::Task load_price_history_task(WeakView view, ui::App* app, api::NorvexClient client, std::string instrument_id,
                                 std::string request_id, std::optional<std::string> cursor) {
    PageOutcome outcome = co_await ui::await_runtime(
        jobs::load_price_history(std::move(client), std::move(instrument_id), std::move(cursor)));
    // The request id travels with the callback as a copy, so the answer can be matched when it
    // arrives.
    reenter_with_window(view, *app, std::move(outcome),
                        [request_id](NorvexView& v, PageOutcome o, ui::Window&, Cx& cx) {
                            on_load_price_history_done(v, std::move(o), request_id, cx);
                        });
}

// ---- the dialog ------------------------------------------------------------

struct History {
    // Lives for one frame only: it refers to the view and the pager and must not be kept by a
    // click handler, which gets the weak handle.
    const NorvexView& view;
    const PriceHistoryPager& pager;
    Locale locale;
    ui::WeakEntity<NorvexView> weak;

    std::string tr(std::string_view key) const { return i18n::tr(locale, key); }
};

// Puts the separator between parts only: three parts get two separators, and an empty list gives
// an empty text.
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += " · ";
        out += parts[i];
    }
    return out;
}

// The view points into the given text, so the argument must outlive the result; a temporary string
// passed here would leave it dangling.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

std::string headline(const History& h, const Entry& entry) {
    return price_texts::currency_mark_of_text(entry.currency) + " " + format::format_decimal(h.locale, entry.price) +
           " · " + h.tr(price_texts::price_type_label(entry.price_type)) + " · " +
           format::format_quote_time(h.locale, view_of(entry.quoted_on), view_of(entry.quoted_at));
}

// Ticker and exchange are always there; the rest is added only where the entry has it, so no empty
// part reaches join.
std::string detail_line(const History& h, const Entry& entry) {
    std::vector<std::string> items{entry.ticker, entry.exchange};
    if (entry.source) items.push_back(h.tr(*entry.source));
    if (entry.provider) {
        // A provider code without a known name is left out rather than shown raw.
        if (auto name = price_texts::provider_name_of_code(*entry.provider)) items.emplace_back(*name);
    }
    // Being the current price takes precedence over the applied flag. Below that the flag has
    // three states: true reads as applied, false as retained as history, and an absent one adds
    // nothing.
    if (entry.is_current) {
        items.push_back(h.tr("current price"));
    } else if (entry.applied) {
        items.push_back(h.tr(*entry.applied ? "applied" : "retained as history"));
    }
    return join(items);
}

// " × 0.01" for a scale other than exactly one; nothing for one that does
// not read as a number.
std::string scale_suffix(const History& h, const std::optional<std::string>& raw_scale) {
    if (!raw_scale) return "";
    // The scale is compared as a number and not as text, so 1 and 1.00 both count as one and add
    // no suffix.
    Result<int128::i128, std::string> scale = portfolio::scaled(*raw_scale);
    if (!scale || *scale == portfolio::SCALE) return "";
    return " × " + format::format_decimal(h.locale, portfolio::decimal(*scale));
}

ui::Div muted_line(std::string text) {
    return ui::div().text_size(ts::small).text_color(theme::muted()).child(ui::text(std::move(text)));
}

// Only an address that starts with one of these two lower-case schemes gets a link; the others
// leave the entry without one.
bool opens_in_browser(const std::optional<std::string>& url) {
    if (!url) return false;
    return url->starts_with("https://") || url->starts_with("http://");
}

ui::Div entry_block(const History& h, const Entry& entry, bool first) {
    ui::Div block = ui::div()
                        .id("price-history-entry-" + std::to_string(entry.id))
                        .flex_col()
                        .gap(4)
                        .py(12)
                        .text_size(ts::label)
                        .line_height(20)
                        .child(ui::div().font_weight(700).child(ui::text(headline(h, entry))))
                        .child(ui::div().child(ui::text(detail_line(h, entry))));
    // The line separates an entry from the one above, so the first has none.
    if (!first) block = std::move(block).border_t(1).border_color(theme::line());
    // Pointers to the entry's optional fields spare copying them. In the loop one star gives the
    // optional, which may be empty, and two give its text.
    const std::pair<std::string_view, const std::optional<std::string>*> times[] = {
        {"recorded", &entry.created_at},
        {"Provider record updated", &entry.provider_updated_at},
        {"Fetched", &entry.fetched_at},
    };
    for (const auto& [label, value] : times) {
        if (!*value) continue;
        block = std::move(block).child(
            muted_line(h.tr(label) + " · " + format::format_timestamp(h.locale, **value, HISTORY_TIME_FORMAT)));
    }
    // The price as the source gave it needs both amount and currency; the scale is optional. A raw
    // price of 250 in GBX with a scale of 0.01 reads 250 GBX × 0.01.
    if (entry.raw_price && entry.raw_currency) {
        block = std::move(block).child(muted_line(h.tr("source price") + " · " +
                                                  format::format_decimal(h.locale, *entry.raw_price) + " " +
                                                  *entry.raw_currency + scale_suffix(h, entry.raw_scale)));
    }
    if (opens_in_browser(entry.source_url)) {
        // Copied because the click comes after this frame, when a refresh may already have dropped
        // the entry.
        const std::string url = *entry.source_url;
        block = std::move(block).child(ui::div().flex_row().items_start().child(
            theme::link_button(theme::link_label_tooltip({.id = "price-history-source-" + std::to_string(entry.id),
                                                          .label = h.tr("price source ↗")}),
                               [url](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                                   // The service that opens addresses may be absent; the click
                                   // then does nothing.
                                   if (auto& urls = app.services().urls) (void)urls->open(url);
                               })));
    }
    return block;
}

// Gives at most one line, with an error first, then a running load, then an empty history. The
// last needs loaded as well, so that the dialog does not report an empty history before a first
// page has come.
std::optional<ui::Div> state_line(const History& h) {
    const PriceHistoryPager& pager = h.pager;
    if (!pager.error.empty()) {
        return ui::div()
            .id("holding-price-history-error")
            .text_color(theme::error_text())
            .child(ui::text(h.tr(pager.error)));
    }
    if (pager.loading) {
        return ui::div()
            .id("holding-price-history-loading")
            .text_color(theme::muted())
            .child(ui::text(h.tr("loading price history…")));
    }
    if (pager.loaded && pager.entries.empty()) {
        return ui::div()
            .id("holding-price-history-empty")
            .text_color(theme::muted())
            .child(ui::text(h.tr("No price observations yet.")));
    }
    return std::nullopt;
}

// Refresh passes false and starts over from the first page; load more passes true and continues
// from the cursor. Both are off while a load runs.
ui::Div history_body(const History& h) {
    const std::string& instrument_id = h.pager.instrument_id;
    ui::Div list = ui::div().id("holding-price-history-list").flex_col();
    for (std::size_t i = 0; i < h.pager.entries.size(); ++i) {
        list = std::move(list).child(entry_block(h, h.pager.entries[i], i == 0));
    }
    ui::Div body =
        ui::div()
            .w_full()
            .min_w(0)
            .flex_col()
            .gap(12)
            .pt(12)
            .pr(28)
            .pb(24)
            .pl(28)
            .text_size(ts::label)
            .line_height(20)
            .child(ui::div().flex_row().items_start().child(theme::link_button(
                theme::link_label_tooltip(
                    {.id = "holding-price-history-refresh", .label = h.tr("refresh"), .disabled = h.pager.loading}),
                on_view(h.weak, &load_price_history, instrument_id, false))))
            .child(std::move(list));
    if (std::optional<ui::Div> state = state_line(h)) body = std::move(body).child(std::move(*state));
    // The cursor is kept during a load and after a failed one, so the link stays in place and can
    // ask for the same page again.
    if (h.pager.next_cursor) {
        body = std::move(body).child(ui::div().flex_row().items_start().child(theme::link_button(
            theme::link_label_tooltip(
                {.id = "holding-price-history-more", .label = h.tr("load more"), .disabled = h.pager.loading}),
            on_view(h.weak, &load_price_history, instrument_id, true))));
    }
    return body;
}

}  // namespace

// The pager changes here before the request is sent, so the next frame already shows the load. No
// value means that nothing is to be sent: either a next page was not possible or no id could be
// made.
std::optional<PriceHistoryRequest> PriceHistoryPager::begin(std::string for_instrument, bool more) {
    if (more && (loading || for_instrument != instrument_id || !next_cursor)) return std::nullopt;
    Result<std::string, crypto::CryptoError> id = crypto::new_uuid_v4();
    // A first page replaces the whole pager, which drops the old entries, cursor and error. The
    // instrument id came in by value, so it survives the reset and then marks the dialog as open.
    // A next page keeps the entries already listed.
    if (!more) {
        *this = PriceHistoryPager{};
        instrument_id = std::move(for_instrument);
    }
    if (!id) {
        // Without a request id no answer could be matched: the load fails
        // here, before anything is sent.
        error = std::string(crypto::error_message(id.error()));
        return std::nullopt;
    }
    // The new id replaces the older one, which is what makes late answers to earlier loads fail
    // the check in apply_page.
    request_id = std::move(*id);
    loading = true;
    error.clear();
    // The cursor is copied, not taken, so the pager still has it if this page fails.
    return PriceHistoryRequest{request_id, more ? next_cursor : std::nullopt};
}

void PriceHistoryPager::apply_page(const std::string& id,
                                   std::variant<price_history::PriceHistoryPage, std::string> result) {
    // Drops an answer when no load is running or when a newer one has taken its place. If load A
    // is followed by B before A answers, A's page is ignored and loading stays true until B's
    // comes.
    if (!loading || id != request_id) return;
    // Cleared before the result is looked at, so a failure ends the load as a page does.
    loading = false;
    if (auto* page = std::get_if<price_history::PriceHistoryPage>(&result)) {
        // Pages are appended. For a first page the list is empty, as begin has just reset the
        // pager.
        for (Entry& entry : page->history) entries.push_back(std::move(entry));
        // Taken over even when it is empty, which is how the last page makes load more disappear.
        next_cursor = std::move(page->next_cursor);
        loaded = true;
    } else {
        // Only the message changes: the entries and the cursor from earlier pages remain, so the
        // list stays readable and the page can be asked for again.
        error = std::move(std::get<std::string>(result));
    }
}

// Marks the load in the pager, makes a client and starts the task, in that order. Without a
// personal key it returns before any of this and leaves the pager as it was.
void load_price_history(NorvexView& view, std::string instrument_id, bool more, Cx& cx) {
    if (!view.personal_key) return;
    PriceHistoryPager& pager = view.portfolio_dialogs->price_history;
    std::optional<PriceHistoryRequest> request = pager.begin(std::move(instrument_id), more);
    // Redraws because begin may have left an error to show, even though no load was started.
    if (!request) {
        cx.notify();
        return;
    }
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) {
        // begin has already set loading, so a client that cannot be made must end the load through
        // apply_page; otherwise the links would stay disabled.
        pager.apply_page(request->request_id, client.error().message);
        cx.notify();
        return;
    }
    cx.notify();
    // The instrument id is read back from the pager, because the argument was moved into begin.
    view.track_task(
        cx.spawn(load_price_history_task(cx.weak_entity(), &cx.app(), std::move(*client), pager.instrument_id,
                                         request->request_id, std::move(request->cursor))));
}

// An empty pager means a closed dialog. It also has no running load, so an answer still on its way
// is dropped by apply_page. The focus goes back to the holding's details if a window shows the
// view.
void close_price_history(NorvexView& view, Cx& cx) {
    view.portfolio_dialogs->price_history = PriceHistoryPager{};
    if (ui::Window* window = cx.app().window_showing(cx.entity_id())) {
        window->focus(page_hooks::holding_detail_focus(view));
    }
    cx.notify();
}

// Does nothing for a closed history or one not on screen. Otherwise it loads as a refresh does, so
// pages loaded beyond the first are dropped.
void reload_open_price_history(NorvexView& view, Cx& cx) {
    const std::string instrument_id = view.portfolio_dialogs->price_history.instrument_id;
    if (instrument_id.empty() || !page_hooks::price_history_shown(view)) return;
    load_price_history(view, instrument_id, false, cx);
}

// The pager's error is drawn in the body by state_line, so the frame is given none. Nothing here
// checks that an instrument is set; it is to be called only while the history is open.
ui::Element render_price_history_dialog(NorvexView& view, Cx& cx) {
    const History h{view, view.portfolio_dialogs->price_history, view.preferences.locale, cx.weak_entity()};
    return page_kit::modal_frame({.footer = std::nullopt,
                                  .title = h.tr("price history"),
                                  .error = "",
                                  .id = "holding-price-history-modal",
                                  .width = 576,
                                  .close_on_backdrop = true},
                                 history_body(h), &close_price_history, view, cx);
}

}  // namespace norvex
