// The takeout export: the button's action and the steps that follow it, each
// applied only while the export that started it is still current.

#include <atomic>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "main/view_tasks.h"
#include "page_kit/export_folder.h"
#include "pages/exports/exports_page.h"
#include "runtime_job.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

using WriteOutcome = ui::JobOutcome<Result<jobs::WrittenExport, std::error_code>>;

std::uint64_t next_export_id() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// Runs `f(page, view, cx)` on the exports page of the view behind `weak`.
template <class F>
void with_exports_page(const WeakView& weak, ui::App& app, F&& f) {
    std::optional<ui::Entity<NorvexView>> view = weak.upgrade();
    if (!view) return;
    app.update(*view, [&](NorvexView& v, NorvexView::Cx& cx) { f(*v.exports_page, v, cx); });
}

ui::Task fetch_export_task(WeakView view, ui::App* app, api::NorvexClient client, crypto::PersonalKey key,
                           std::uint64_t account_id, std::uint64_t id) {
    TaskOutcome<jobs::TakeoutExport> outcome =
        co_await ui::await_runtime(jobs::export_financial_data(std::move(client), std::move(key), account_id));
    reenter_with_window(view, *app, std::move(outcome),
                        [id](NorvexView& v, TaskOutcome<jobs::TakeoutExport> o, ui::Window& w, NorvexView::Cx& cx) {
                            v.exports_page->on_export_fetched(v, std::move(o), id, w, cx);
                        });
}

ui::Task write_export_task(WeakView view, ui::App* app, std::string destination, export_file::PlainText document,
                           std::uint64_t id) {
    WriteOutcome outcome =
        co_await ui::await_runtime(jobs::write_export_file(std::move(destination), std::move(document)));
    // A view that is gone drops the outcome, and with it the temporary file.
    with_exports_page(view, *app, [&](ExportsPage& page, NorvexView& v, NorvexView::Cx& cx) {
        page.on_export_written(v, std::move(outcome), id, cx);
    });
}

}  // namespace

bool ExportsPage::export_current(const NorvexView& view, std::uint64_t id) const {
    return id == export_id && export_state == ExportState::Working && view.page == Page::Exports && view.personal_key &&
           view.account && view.account->user.id == export_account_id;
}

void ExportsPage::export_financial_data(NorvexView& view, NorvexView::Cx& cx) {
    if (export_state == ExportState::Working || !view.personal_key || !view.account) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) {
        export_state = ExportState::Failed;
        cx.notify();
        return;
    }
    export_id = next_export_id();
    export_account_id = view.account->user.id;
    export_state = ExportState::Working;
    cx.notify();
    view.track_task(cx.spawn(fetch_export_task(cx.weak_entity(), &cx.app(), std::move(*client), *view.personal_key,
                                               export_account_id, export_id)));
}

void ExportsPage::on_export_fetched(NorvexView& view, TaskOutcome<jobs::TakeoutExport> outcome, std::uint64_t id,
                                    ui::Window&, NorvexView::Cx& cx) {
    if (!export_current(view, id)) {
        // A later export of this page may be running: only this one's state is dropped.
        if (id == export_id) export_state = ExportState::Idle;
        cx.notify();
        return;
    }
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    const std::shared_ptr<ui::FilePanels>& panels = cx.app().services().panels;
    if (!outcome.succeeded() || !outcome.value() || !panels) {
        export_state = ExportState::Failed;
        cx.notify();
        return;
    }
    jobs::TakeoutExport takeout = std::move(outcome.value()).value();
    // The panel's answer is a copyable callback: it shares the document,
    // which is wiped when the last holder lets go.
    auto document = std::make_shared<export_file::PlainText>(std::move(takeout.document));
    ui::WeakEntity<NorvexView> weak = cx.weak_entity();
    ui::App* app = &cx.app();
    panels->save_file(i18n::tr(view.preferences.locale, "exports"), page_kit::export_start_folder(),
                      std::move(takeout.suggested_name),
                      [weak, app, document, id](std::optional<std::filesystem::path> destination) {
                          with_exports_page(weak, *app, [&](ExportsPage& page, NorvexView& v, NorvexView::Cx& cx) {
                              page.on_export_destination(v, std::move(destination), document, id, cx);
                          });
                      });
}

void ExportsPage::on_export_destination(NorvexView& view, std::optional<std::filesystem::path> destination,
                                        std::shared_ptr<export_file::PlainText> document, std::uint64_t id,
                                        NorvexView::Cx& cx) {
    if (id != export_id || export_state != ExportState::Working) return;
    if (!destination || destination->empty()) {
        export_state = ExportState::Idle;
        cx.notify();
        return;
    }
    // The write job takes the bytes by value: this is the only holder left.
    export_file::PlainText bytes = std::move(*document);
    document.reset();
    view.track_task(
        cx.spawn(write_export_task(cx.weak_entity(), &cx.app(), destination->string(), std::move(bytes), id)));
}

void ExportsPage::on_export_written(NorvexView& view, WriteOutcome outcome, std::uint64_t id, NorvexView::Cx& cx) {
    if (!export_current(view, id)) {
        // The temporary file goes with the outcome; nothing takes the chosen name.
        if (id == export_id) export_state = ExportState::Idle;
        cx.notify();
        return;
    }
    if (!outcome.succeeded() || !outcome.value()) {
        export_state = ExportState::Failed;
        cx.notify();
        return;
    }
    jobs::WrittenExport written = std::move(outcome.value()).value();
    const bool placed = export_file::move_into_place(std::move(written.temp), written.destination).has_value();
    export_state = placed ? ExportState::Saved : ExportState::Failed;
    cx.notify();
}

}  // namespace norvex
