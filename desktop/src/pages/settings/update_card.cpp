/*
 * Draws the settings card that shows the running version, a button to look for updates and
 * whatever the last check or install left behind. render_update_card reads the view's UpdateBlock
 * and adds update_box when a manifest is present; the box in turn asks update_action for either an
 * install button or a message with a download button. The drawing code changes nothing in the
 * view: clicks go through on_view and the weak handle to functions of the updates namespace.
 * Whether the box installs or downloads depends on the install target kept by the settings page as
 * well as on the manifest.
 */
#include "pages/settings/update_card.h"

#include <string>

#include "main/listeners.h"
#include "main/version.h"
#include "money/format_dates.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/update_texts.h"
#include "settings/i18n.h"
#include "theme/theme.h"
#include "updates/updater.h"

namespace norvex {

namespace {

namespace ts = theme::text_size;
using updater::InstallTarget;
constexpr float UPDATE_CARD_WIDTH = 672;

// The result can still be extended, so callers hang their own id on it, as the version line and
// the update message do.
ui::Div grey_line(std::string text, float size, float height) {
    return ui::div().text_size(size).line_height(height).text_color(theme::muted()).child(ui::text(std::move(text)));
}

// What the box offers: the install button, or a message and the download.
ui::Div update_action(const NorvexView& view, const update_manifest::DesktopUpdateManifest& manifest,
                      ui::WeakEntity<NorvexView> weak) {
    const Locale locale = view.preferences.locale;
    const UpdateBlock& update = view.update;
    // The settings page may hold no install target yet. A default-made InstallTarget stands in for
    // it, so that kind can be read below without another test.
    const InstallTarget target = view.settings_page->install_target.value_or(InstallTarget{});
    // Installing in place needs both halves: a package in the manifest for this PLATFORM_ARCH and
    // a target that is Ready. If either is missing, the box falls through to the message and the
    // download button.
    if (manifest.select_ota(updater::PLATFORM_ARCH) && target.kind == InstallTarget::Kind::Ready) {
        return ui::div().flex_row().child(
            theme::primary_button({.id = "settings-install-update-btn",
                                   .label = update.update_installing ? update_texts::installing(locale)
                                                                     : update_texts::install(locale, manifest.version),
                                   .compact = true,
                                   .disabled = update.update_checking || update.update_installing},
                                  on_view(weak, &updates::install_update)));
    }
    std::string message;
    if (target.kind == InstallTarget::Kind::Blocked) {
        // macOS mounts disk images under /Volumes/, so a blocked program folder such as
        // /Volumes/Norvex means the app runs from its image and has to be moved first. A blocked
        // folder anywhere else gets the read-only text.
        message = target.program_folder.string().starts_with("/Volumes/") ? update_texts::move_to_applications(locale)
                                                                          : update_texts::read_only_folder(locale);
    } else {
        message = update_texts::unbundled(locale);
    }
    return ui::div()
        .flex_col()
        .items_start()
        .gap(10)
        .child(grey_line(std::move(message), ts::small, 18).id("settings-update-message"))
        .child(theme::primary_button({.id = "settings-download-update-btn",
                                      .label = update_texts::download(locale, manifest.version),
                                      .compact = true},
                                     on_view(weak, &updates::open_download)));
}

// Stacks the heading, the notes if there are some, and the result of update_action, in that order.
// It needs an actual manifest, which is why render_update_card tests update_available before
// dereferencing it.
ui::Div update_box(const NorvexView& view, const update_manifest::DesktopUpdateManifest& manifest,
                   ui::WeakEntity<NorvexView> weak) {
    const Locale locale = view.preferences.locale;
    // Stays empty when the manifest has no publication date or an empty one. new_version then
    // drops the separator too, so the heading ends after the version number.
    std::string date;
    if (manifest.published_at && !manifest.published_at->empty())
        date = format::format_date(locale, *manifest.published_at);
    ui::Div box = ui::div()
                      .id("settings-update-box")
                      .w_full()
                      .p(16)
                      .rounded(theme::radius::xl)
                      .border(1)
                      .border_color(theme::update_border())
                      .bg(theme::update_fill())
                      .flex_col()
                      .gap(10)
                      .child(ui::div()
                                 .id("settings-update-heading")
                                 .text_size(ts::base)
                                 .font_weight(500)
                                 .text_color(theme::success())
                                 .child(ui::text(update_texts::new_version(locale, manifest.version, date))));
    // The notes are asked for in the user's locale. Without any, the action follows the heading
    // directly and no empty element takes up a gap.
    if (std::optional<std::string> notes = manifest.notes_for_locale(locale)) {
        box = std::move(box).child(
            ui::div().id("settings-update-notes").text_size(ts::label).line_height(20).child(ui::text(*notes)));
    }
    return std::move(box).child(update_action(view, manifest, weak));
}

}  // namespace

// Builds the card anew from the view's current state, so a change in UpdateBlock shows only once
// the view is drawn again.
ui::Div render_update_card(const NorvexView& view, ui::WeakEntity<NorvexView> weak) {
    const Locale locale = view.preferences.locale;
    const UpdateBlock& update = view.update;
    // The check button is disabled during a check and during an install, just like the install
    // button in update_action, so neither can be started from this card while the other runs. Its
    // label changes for a check only; an install is announced on the install button.
    ui::Div card =
        ui::div()
            .id("settings-update-card")
            .w_full()
            .max_w(UPDATE_CARD_WIDTH)
            .p(24)
            .rounded(theme::radius::card)
            .border(1)
            .border_color(theme::line())
            .bg(theme::paper())
            .flex_col()
            .gap(14)
            .child(ui::div()
                       .w_full()
                       .flex_row()
                       .flex_wrap()
                       .items_center()
                       .justify_between()
                       .gap(14)
                       .child(ui::div()
                                  .flex_grow(1)
                                  .min_w(0)
                                  .flex_col()
                                  .gap(4)
                                  .child(ui::div()
                                             .text_size(ts::heading)
                                             .line_height(22)
                                             .font_weight(500)
                                             .child(ui::text(update_texts::title(locale))))
                                  .child(grey_line(update_texts::version_line(locale, APP_VERSION), ts::label, 20)
                                             .id("settings-version-line")))
                       .child(theme::secondary_button({.id = "settings-check-updates-btn",
                                                       .label = update.update_checking ? update_texts::checking(locale)
                                                                                       : update_texts::check(locale),
                                                       .compact = true,
                                                       .disabled = update.update_checking || update.update_installing},
                                                      on_view(weak, &updates::check_by_user))));
    // A release on offer takes precedence over the status text: with both set, only the box is
    // drawn. The test also guards the dereference in the next line.
    if (update.update_available) {
        card = std::move(card).child(update_box(view, *update.update_available, weak));
    } else if (!update.update_status_text.empty()) {
        // child() is called on the moved card and its result stored back. Without the assignment,
        // card would be left in its moved-from state for the steps below.
        card = std::move(card).child(ui::div()
                                         .id("settings-update-info")
                                         .w_full()
                                         .text_size(ts::label)
                                         .text_color(theme::success())
                                         .child(ui::text(update.update_status_text)));
    }
    // Independent of the branches above, so a failed install shows its error beneath the box,
    // which still offers the release. The stored text is put into the user's language here, when
    // it is drawn, by update_texts::failure.
    if (!update.update_error_text.empty()) {
        card = std::move(card).child(ui::div()
                                         .id("settings-update-error")
                                         .w_full()
                                         .text_size(ts::label)
                                         .text_color(theme::error_text())
                                         .child(ui::text(update_texts::failure(locale, update.update_error_text))));
    }
    return card;
}

}  // namespace norvex
