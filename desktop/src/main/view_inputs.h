#pragma once
// How a page makes its long-lived text inputs: a table in the page's own
// source, one row an input, as the page's state names them:
//
//   const InputRow<ProfilePage> INPUTS[] = {
//       {&ProfilePage::profile_name_input, {}, &ProfilePage::on_name_changed, &ProfilePage::save_profile},
//       {&ProfilePage::new_password_input, {.masked = true, .placeholder = "at least 10 characters",
//                                           .translated = true}, &ProfilePage::on_password_changed},
//   };
//   create_inputs(page, page.inputs, INPUTS, view, cx);   // in ProfilePage::create
//
// Each input's change event runs its change handler, then redraws the view;
// while the view writes texts itself (suppress_input_events) a change does
// nothing unless the row says `always_react`. Enter runs the Enter handler.
// A handler is a method of the page taking (view, cx), or for the view's
// own rows a method of the view taking (cx). The set keeps the subscriptions
// and the translated placeholders, which the shell writes again whenever
// the language changes.

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "main/input_set.h"
#include "main/listeners.h"
#include "main/norvex_view.h"
#include "settings/i18n.h"
#include "ui.h"

namespace norvex {

struct InputOptions {
    bool multi_line = false;
    bool masked = false;
    // Shown while the input is empty: as written, or translated for the
    // view's language when `translated`.
    std::string_view placeholder = {};
    bool translated = false;
    // The change handler runs even while the view writes texts itself.
    bool always_react = false;
    // The view also redraws when the input gains or loses the focus.
    bool redraw_on_focus = false;
};

template <class Owner>
using InputHandler = std::conditional_t<std::is_same_v<Owner, NorvexView>, void (NorvexView::*)(NorvexView::Cx&),
                                        void (Owner::*)(NorvexView&, NorvexView::Cx&)>;

template <class Owner>
struct InputRow {
    ui::Entity<ui::TextInput> Owner::*input;
    InputOptions options;
    InputHandler<Owner> on_change = nullptr;
    InputHandler<Owner> on_enter = nullptr;
};

// An input made as `options` say, its placeholder in `locale`.
ui::Entity<ui::TextInput> make_input(const InputOptions& options, Locale locale, ui::App& app);

template <class Owner>
void create_inputs(Owner& owner, InputSet& set, std::span<const InputRow<Owner>> rows, NorvexView& view,
                   NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    for (const InputRow<Owner>& row : rows) {
        owner.*row.input = make_input(row.options, locale, cx.app());
        if (row.options.translated) set.translate_placeholder(owner.*row.input, row.options.placeholder);
    }
    for (const InputRow<Owner>& row : rows) {
        set.keep(cx.subscribe<ui::InputEvent>(owner.*row.input,
                                              [row](NorvexView& v, const ui::InputEvent& event, NorvexView::Cx& vcx) {
                                                  switch (event.kind) {
                                                  case ui::InputEvent::Kind::Change:
                                                      if (v.suppress_input_events && !row.options.always_react) return;
                                                      if (row.on_change) listener_detail::run(v, vcx, row.on_change);
                                                      vcx.notify();
                                                      break;
                                                  case ui::InputEvent::Kind::Enter:
                                                      if (row.on_enter) listener_detail::run(v, vcx, row.on_enter);
                                                      break;
                                                  case ui::InputEvent::Kind::Focus:
                                                  case ui::InputEvent::Kind::Blur: break;
                                                  }
                                              }));
    }
    for (const InputRow<Owner>& row : rows) {
        if (!row.options.redraw_on_focus) continue;
        set.keep(cx.subscribe<ui::InputEvent>(
            owner.*row.input, [](NorvexView&, const ui::InputEvent& event, NorvexView::Cx& vcx) {
                if (event.kind == ui::InputEvent::Kind::Focus || event.kind == ui::InputEvent::Kind::Blur) vcx.notify();
            }));
    }
}

template <class Owner, std::size_t N>
void create_inputs(Owner& owner, InputSet& set, const InputRow<Owner> (&rows)[N], NorvexView& view,
                   NorvexView::Cx& cx) {
    create_inputs(owner, set, std::span<const InputRow<Owner>>(rows), view, cx);
}

}  // namespace norvex
