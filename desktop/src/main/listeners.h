#pragma once
// The one helper that turns an element's event into an action of the view.
// A listener is one line binding a named action and its arguments:
//
//   .on_click(on_view(weak, &NorvexView::sign_out))
//   .on_click(on_view(weak, &IncomePage::load_income_year, year))
//   .on_mouse_down_out(on_view(weak, &NorvexView::close_popup, OpenPopup::UserMenu))
//
// When the event comes, the action runs as one update of the view; once the
// view is gone nothing happens. An action is a method of the view, a method
// of a page's state (run on the view's page of that type, with the view), or
// a function taking the view first; each takes the view's context last.
//
// The rule about redrawing: the helper never notifies. Every action that
// changes what the view shows calls cx.notify() itself, so that it redraws
// alike whether a click, a key, a task's callback or a test runs it.

#include <type_traits>

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

namespace listener_detail {

template <class F>
struct MemberOf {};
template <class R, class C, class... A>
struct MemberOf<R (C::*)(A...)> {
    using type = C;
};

template <class Action, class... Args>
void run(NorvexView& view, NorvexView::Cx& cx, const Action& action, const Args&... args) {
    if constexpr (std::is_member_function_pointer_v<Action>) {
        using Owner = typename MemberOf<Action>::type;
        if constexpr (std::is_same_v<Owner, NorvexView>) {
            (view.*action)(args..., cx);
        } else {
            (view.page_state<Owner>().*action)(view, args..., cx);
        }
    } else {
        action(view, args..., cx);
    }
}

}  // namespace listener_detail

// A handler for any pointer event (click, mouse down, mouse down outside).
template <class Action, class... Args>
auto on_view(ui::WeakEntity<NorvexView> view, Action action, Args... args) {
    return [view, action, args...](const auto&, ui::Window&, ui::App& app) {
        view.update(app, [&](NorvexView& v, NorvexView::Cx& cx) { listener_detail::run(v, cx, action, args...); });
    };
}

// The same binding as a routine of the view, for a builder that takes one
// (the modal frame's close action).
template <class Action, class... Args>
auto view_action(Action action, Args... args) {
    return [action, args...](NorvexView& view, NorvexView::Cx& cx) { listener_detail::run(view, cx, action, args...); };
}

}  // namespace norvex
