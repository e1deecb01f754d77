#pragma once
// The takeout export page: the guide to the file and the one button that
// writes it. The export fetches the whole account, decrypts it here, asks
// where to save it and writes it there in one step (a private temporary file
// beside the destination, flushed, then renamed), so the chosen name never
// holds half a file. The decrypted bytes never enter the view's state.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "api/jobs/exports.h"
#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

enum class ExportState : std::uint8_t { Idle, Working, Saved, Failed };

struct ExportsPage {
    ExportState export_state = ExportState::Idle;
    // Which export the pending results belong to: one number per click,
    // unique in the process, so a result of an earlier export (or of another
    // session) never finishes a later one.
    std::uint64_t export_id = 0;
    // The account that started it.
    std::uint64_t export_account_id = 0;

    static ExportsPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);

    // The button: fetch, decrypt, ask where, write.
    void export_financial_data(NorvexView& view, NorvexView::Cx& cx);
    void on_export_fetched(NorvexView& view, TaskOutcome<jobs::TakeoutExport> outcome, std::uint64_t id,
                           ui::Window& window, NorvexView::Cx& cx);
    void on_export_destination(NorvexView& view, std::optional<std::filesystem::path> destination,
                               std::shared_ptr<export_file::PlainText> document, std::uint64_t id, NorvexView::Cx& cx);
    void on_export_written(NorvexView& view, ui::JobOutcome<Result<jobs::WrittenExport, std::error_code>> outcome,
                           std::uint64_t id, NorvexView::Cx& cx);

    // The results of export `id` still matter: the user is on this page, of
    // the same unlocked account, and that export is the one running.
    bool export_current(const NorvexView& view, std::uint64_t id) const;
};

}  // namespace norvex
