#pragma once
// The small types the root view and every screen share: the session phase,
// the page, the one open popup, where the view reaches the server, the
// update block and what task callbacks receive.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/jobs/keyring.h"
#include "market/provider_transport.h"
#include "net/client.h"
#include "security/keychain.h"
#include "ui.h"
#include "updates/manifest.h"
#include "updates/updater.h"

namespace norvex {

enum class SessionPhase : std::uint8_t { Starting = 0, SignedOut = 1, NeedsPersonalKey = 2, Unlocked = 3 };

enum class Page : std::uint8_t {
    Dashboard = 0,
    Inventory = 1,
    Portfolio = 2,
    Brokers = 3,
    Tax = 4,
    Income = 5,
    Settings = 6,
    Profile = 7,
    TaxSettings = 8,
    MarketData = 9,
    Integrations = 10,
    Imports = 11,
    Exports = 12,
};
inline constexpr std::uint8_t PAGE_COUNT = 13;

// Whose a notice is and how it reads. A notice an open dialog raised about
// itself is drawn beneath that dialog's card while it is open; any other
// (a save that closed its dialog included) is the page's, drawn in the
// workspace's corner while no dialog is open, so that it never reads as
// the result of a dialog opened later.
struct NoticeOrigin {
    std::string dialog{};  // the raising dialog card's id; empty: the page
    std::uint64_t instance = 0;  // that dialog's form instance
    bool warning = false;  // a failure: a warning mark in place of the tick
    // Stays until the user closes it (it names a place to find), in place
    // of clearing itself.
    bool lasting = false;
};

// The one drop-down, menu or popup that is open: a variant number and up to
// two payload numbers. Two values are equal when their variants are and the
// payload that variant carries is.
struct OpenPopup {
    enum Variant : std::uint8_t {
        ImportInstrument = 0,
        ImportBroker = 1,
        ImportGroup = 2,
        ImportSource = 3,
        ImportNewInstrumentCurrency = 4,
        ImportNewBrokerCurrency = 5,
        ImportTransactionRow = 6,
        LoginLanguage = 7,
        InvestmentsFlyout = 8,
        DisplayCurrency = 9,
        DoomsdayCurrency = 10,
        UserMenu = 11,
        InventoryType = 12,
        InventoryCurrency = 13,
        InventoryLiquidity = 14,
        IncomeYear = 15,
        IncomeType = 16,
        IncomeClassification = 17,
        IncomeCurrency = 18,
        BrokerCountry = 19,
        BrokerCurrency = 20,
        TaxYear = 21,
        TaxProfile = 22,
        SettingsLanguage = 23,
        IntegrationAssistant = 24,
        IntegrationDetail = 25,
        TaxSettingsRow = 26,
        MarketDataRow = 27,
        FormDropdown = 29,
        // A select of the portfolio dialogs; the payload is its ModalSelect key.
        ModalSelect = 30,
    };

    std::uint8_t variant = LoginLanguage;
    std::uint32_t first = 0;
    std::uint32_t second = 0;

    static OpenPopup of(Variant variant, std::uint32_t first = 0, std::uint32_t second = 0) {
        return {variant, first, second};
    }
    // How many payload numbers the variant carries (0, 1 or 2).
    static int payload_count(std::uint8_t variant);
    friend bool operator==(const OpenPopup& a, const OpenPopup& b);
};

// Which program an update replaces and the key its archive must be signed
// with: the running program and the built-in release key in the program; a
// program folder of a test's own and a test key in tests.
struct UpdateEnvironment {
    // The executable whose folder is installed over; empty for the running
    // program.
    std::filesystem::path executable;
    std::string verification_key = std::string(updater::release_verification_key());

    updater::InstallTarget detect_target() const {
        return executable.empty() ? updater::detect_install_target() : updater::detect_install_target(executable);
    }
};

// Where the view reaches the server and keeps its secrets: the built-in
// server address and the system keyring in the program; a loopback server and
// a keyring in memory in tests.
struct ViewEnvironment {
    std::string server_url = NORVEX_SERVER_URL;
    std::shared_ptr<keychain::Store> keychain = std::make_shared<keychain::SecretServiceStore>();
    // The calls to `keychain`, in order on a thread of their own; made with
    // the view's first state and kept across session resets, so that their
    // order holds from one session to the next.
    std::shared_ptr<jobs::Keyring> keyring;
    // Where the outside price providers are asked; loopback fakes in tests.
    price_feeds::ProviderEnvironment providers;
    UpdateEnvironment updates;
};

// The state of the update check and installation; it survives every
// session reset.
struct UpdateBlock {
    std::optional<update_manifest::DesktopUpdateManifest> update_available;
    std::string update_status_text;
    std::string update_error_text;
    std::optional<std::string> update_announced_version;
    std::optional<ui::TimePoint> last_update_check;
    bool update_checking = false;
    bool update_installing = false;
};

// What every task callback receives: the job's own result (its value or its
// ApiError) or a job failure (panicked or cancelled).
template <class T>
using TaskOutcome = ui::JobOutcome<Result<T, api::ApiError>>;

inline constexpr std::string_view SOMETHING_WENT_WRONG = "Something went wrong. Please try again.";

// The message a failed task shows: the server's, or the general one when
// the job itself failed.
template <class T>
std::string failure_message(const TaskOutcome<T>& outcome) {
    if (!outcome.succeeded()) return std::string(SOMETHING_WENT_WRONG);
    return outcome.value().error().message;
}

}  // namespace norvex
