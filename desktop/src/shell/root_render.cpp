// The root render: by session phase, the splash, the sign-in screen, the
// personal-key screen or the workspace, inside the root element that sets
// the text every screen inherits.

#include "dialogs/portfolio_dialogs.h"
#include "main/page_hooks.h"
#include "page_kit/toast.h"
#include "settings/i18n.h"
#include "sign_in/sign_in.h"
#include "theme/theme.h"

namespace norvex {

namespace {

ui::Element render_splash(const NorvexView& view, const ui::WeakEntity<NorvexView>& weak) {
    return ui::div()
        .size_full()
        .bg(theme::panel())
        .flex_col()
        .items_center()
        .justify_center()
        .gap(16)
        .child(theme::brand_header(view.display_font_family, false))
        .child(ui::div()
                   .text_size(theme::text_size::base)
                   .text_color(theme::muted())
                   .child(ui::text(i18n::tr(view.preferences.locale, sign_in::progress_text(view))))
                   .id("splash-progress"))
        .when(view.auth_busy,
              [&](ui::Div& d) { d.child(sign_in::cancel_link(view, "cancel-start-btn", weak)); });
}

// Escape leaves a sign-in step that waits, as its cancel link does.
void cancel_on_escape(const ui::KeyDownEvent& event, ui::Window& window, ui::App& app,
                      const ui::WeakEntity<NorvexView>& weak) {
    if (event.key != ui::Key::Escape) return;
    bool left = false;
    weak.update(app, [&](NorvexView& v, NorvexView::Cx& cx) {
        if (!v.auth_busy || v.session_phase == SessionPhase::Unlocked) return;
        v.cancel_sign_in(cx);
        left = true;
    });
    if (left) window.stop_propagation();
}

}  // namespace

ui::Element NorvexView::render(ui::Window& window, Cx& cx) {
    // The price history belongs to the holding detail shown on the
    // investments page; anywhere else it closes.
    PriceHistoryPager& price_history = portfolio_dialogs->price_history;
    if (!price_history.instrument_id.empty() && !page_hooks::price_history_shown(*this)) {
        price_history = PriceHistoryPager{};
    }

    ui::Element content = [&]() -> ui::Element {
        switch (session_phase) {
        case SessionPhase::Starting: return render_splash(*this, cx.weak_entity());
        case SessionPhase::SignedOut: return sign_in::render_login(*this, window, cx);
        case SessionPhase::NeedsPersonalKey: return sign_in::render_personal_key(*this, window, cx);
        case SessionPhase::Unlocked: break;
        }
        return render_workspace(window, cx);
    }();
    ui::Div root = ui::div()
                       .id("norvex-root")
                       // While it holds the focus, a screen reader is told
                       // the window has it.
                       .track_focus(main_focus)
                       .role(ui::Role::Transparent)
                       .size_full()
                       .font_family(ui_font_family)
                       .font_weight(400)
                       .text_color(theme::ink())
                       .bg(theme::panel())
                       .child(std::move(content));
    if (auth_busy && session_phase != SessionPhase::Unlocked) {
        root = std::move(root).on_key_down(
            [weak = cx.weak_entity()](const ui::KeyDownEvent& event, ui::Window& window, ui::App& app) {
                cancel_on_escape(event, window, app, weak);
            });
    }
    // The workspace places its own and the sign-in screens theirs, in the
    // form; over the splash it floats in its corner.
    if (notice && session_phase == SessionPhase::Starting) {
        root = std::move(root).child(page_kit::render_toast(*this, false, cx.weak_entity()));
    }
    return root;
}

}  // namespace norvex
