#pragma once
// The assistant integrations page: the context export, the assistant setup,
// the integration keys (a new one shown once) and the connections with
// their permissions.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/integrations.h"
#include "base/secret.h"
#include "main/input_set.h"
#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

struct IntegrationsForm {
    std::string mcp_url;
    std::vector<integrations::IntegrationConnection> connections;
    std::string assistant = "Codex";
    // The key of a connection just created, shown once until "done".
    SecretString created_key;
    std::vector<std::string> permission_edits;
    // The page's line under the header (loads, keys, connections).
    std::string error;
    std::string notice;
    // A copy's "Copied." is not scrolled to: the user is at the button they
    // pressed (the key card far below), and the notice says it too.
    bool notice_stays_out_of_view = false;
    std::string context_detail = "reference";
    std::string export_notice;
    std::string export_error;
    std::optional<std::string> confirm_revoke;
    std::optional<std::string> editing_permissions;
    bool loading = false;
    bool loaded = false;
    bool saving = false;
    bool key_consent = false;
    bool permissions_consent = false;
    bool exporting = false;
};

struct IntegrationsPage {
    NorvexView::Input integration_name_input;
    InputSet inputs;
    IntegrationsForm integrations;
    // Tells the results of an export from those of a later one.
    std::uint64_t export_id = 0;

    static IntegrationsPage create(NorvexView& view, NorvexView::Cx& cx);
    // Wipes the key shown once.
    void reset() { integrations.created_key.clear(); }
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);

    void back_to_settings(NorvexView& view, NorvexView::Cx& cx);
    void load_integrations(NorvexView& view, NorvexView::Cx& cx);
    // Loads the connections unless they are loaded or loading.
    void load_if_needed(NorvexView& view, NorvexView::Cx& cx);
    // The user menu's refresh: the list again, unless a load or a change runs.
    void data_refreshed(NorvexView& view, NorvexView::Cx& cx);
    void choose_context_detail(NorvexView& view, std::string detail, NorvexView::Cx& cx);
    void export_context(NorvexView& view, NorvexView::Cx& cx);
    void choose_assistant(NorvexView& view, std::string assistant, NorvexView::Cx& cx);
    void copy_text(NorvexView& view, std::string text, NorvexView::Cx& cx);
    void copy_created_key(NorvexView& view, NorvexView::Cx& cx);
    void dismiss_new_key(NorvexView& view, NorvexView::Cx& cx);
    void toggle_key_consent(NorvexView& view, NorvexView::Cx& cx);
    void create_integration(NorvexView& view, NorvexView::Cx& cx);
    void start_revoke(NorvexView& view, std::string id, NorvexView::Cx& cx);
    void cancel_revoke(NorvexView& view, NorvexView::Cx& cx);
    void revoke_integration(NorvexView& view, std::string id, std::string name, NorvexView::Cx& cx);
    void open_permission_editor(NorvexView& view, std::string id, NorvexView::Cx& cx);
    void close_permission_editor(NorvexView& view, NorvexView::Cx& cx);
    void toggle_capability(NorvexView& view, std::string code, NorvexView::Cx& cx);
    void toggle_permissions_consent(NorvexView& view, NorvexView::Cx& cx);
    void update_integration_permissions(NorvexView& view, std::string id, NorvexView::Cx& cx);

    void on_name_changed(NorvexView& view, NorvexView::Cx& cx);

    // Results.
    void on_load_integrations_done(NorvexView& view, TaskOutcome<integrations::IntegrationsIndexResponse> outcome,
                                   NorvexView::Cx& cx);
    void on_export_destination(NorvexView& view, std::optional<std::filesystem::path> destination, std::uint64_t id,
                               NorvexView::Cx& cx);
    void on_export_context_done(NorvexView& view, TaskOutcome<void> outcome, std::uint64_t id, NorvexView::Cx& cx);
    void on_create_integration_done(NorvexView& view, TaskOutcome<integrations::CreateIntegrationKeyResponse> outcome,
                                    NorvexView::Cx& cx);
    void on_revoke_integration_done(NorvexView& view, TaskOutcome<void> outcome, std::string id, std::string name,
                                    NorvexView::Cx& cx);
    void on_update_permissions_done(NorvexView& view, TaskOutcome<integrations::IntegrationConnectionEnvelope> outcome,
                                    std::string id, NorvexView::Cx& cx);
};

namespace integrations_views {

// The configuration an assistant's connector takes: the URL as a TOML basic
// string, so no URL can end the string or add lines of its own.
std::string codex_configuration(std::string_view mcp_url);

// "Expires {date} · Last used {date}" of a connection row, each part a
// sentence of its own: an absent date reads "Never expires" or "Never used".
std::string connection_dates(Locale locale, const integrations::IntegrationConnection& connection);

// "active", "expired" or "revoked" on `today` ("YYYY-MM-DD").
std::string_view connection_state(const integrations::IntegrationConnection& connection, std::string_view today);

// The day keys are told against: the loaded data's day, else today's local date.
std::string reference_date(const NorvexView& view);

// The render's parts, in integrations_keys.cpp.
ui::Div key_card(const NorvexView& view, const IntegrationsPage& page, ui::Window& window, NorvexView::Cx& cx);
ui::Div connections_card(const NorvexView& view, const IntegrationsForm& form, ui::WeakEntity<NorvexView> weak);

}  // namespace integrations_views

}  // namespace norvex
