/*
 * Answers asset requests from a fixed table of built-in icons first and from the UI kit second.
 * `load` and `list` share that table, but `list` stops before its last two entries, so those can
 * be loaded by path without being listed. The kit source is optional, and both methods work
 * without it.
 */
#include "main/desktop_assets.h"

#include <array>
#include <utility>

namespace norvex::embedded {
// A const at namespace scope has internal linkage by default; `extern` is what lets these names
// refer to definitions in another translation unit.
extern const std::string_view icon_dashboard;
extern const std::string_view icon_inventory;
extern const std::string_view icon_portfolio;
extern const std::string_view icon_income;
extern const std::string_view icon_panel;
extern const std::string_view icon_user;
extern const std::string_view icon_settings;
extern const std::string_view icon_imports;
extern const std::string_view icon_exports;
extern const std::string_view icon_logout;
extern const std::string_view icon_lock;
extern const std::string_view icon_refresh;
extern const std::string_view icon_arrow_left;
extern const std::string_view icon_arrow_right;
extern const std::string_view icon_chevron_down;
extern const std::string_view icon_chevron_up;
extern const std::string_view icon_chevron_right;
extern const std::string_view icon_check;
extern const std::string_view icon_zbr_ink;
extern const std::string_view icon_zbr_gold;
}  // namespace norvex::embedded

namespace norvex {

namespace {

// Holds the address of the embedded view, not a copy, so building the table does not depend on
// those views being initialised before it. The view itself is read at load time.
struct OwnIcon {
    std::string_view path;
    const std::string_view* svg;
};

// In listing order; the two maker marks last, as they are not listed.
constexpr std::size_t LISTED_ICONS = 18;
// Position matters: indexes 0 to 17 are listed, 18 and 19 are not. A new listed icon goes before
// the two marks, and both `LISTED_ICONS` and the array size must grow by one.
const std::array<OwnIcon, 20> OWN_ICONS{{
    {"norvex/dashboard.svg", &embedded::icon_dashboard},
    {"norvex/inventory.svg", &embedded::icon_inventory},
    {"norvex/portfolio.svg", &embedded::icon_portfolio},
    {"norvex/income.svg", &embedded::icon_income},
    {"norvex/panel.svg", &embedded::icon_panel},
    {"norvex/user.svg", &embedded::icon_user},
    {"norvex/settings.svg", &embedded::icon_settings},
    {"norvex/imports.svg", &embedded::icon_imports},
    {"norvex/exports.svg", &embedded::icon_exports},
    {"norvex/logout.svg", &embedded::icon_logout},
    {"norvex/lock.svg", &embedded::icon_lock},
    {"norvex/refresh.svg", &embedded::icon_refresh},
    {"norvex/arrow-left.svg", &embedded::icon_arrow_left},
    {"norvex/arrow-right.svg", &embedded::icon_arrow_right},
    {"norvex/chevron-down.svg", &embedded::icon_chevron_down},
    {"norvex/chevron-up.svg", &embedded::icon_chevron_up},
    {"norvex/chevron-right.svg", &embedded::icon_chevron_right},
    {"norvex/check.svg", &embedded::icon_check},
    {"norvex/zbr-ink.svg", &embedded::icon_zbr_ink},
    {"norvex/zbr-gold.svg", &embedded::icon_zbr_gold},
}};

}  // namespace

DesktopAssets::DesktopAssets(std::shared_ptr<ui::AssetSource> kit_assets) : kit_assets_(std::move(kit_assets)) {}

Result<std::optional<std::string_view>, std::string> DesktopAssets::load(std::string_view path) {
    // Own icons are tried first, so the kit cannot replace one that has the same path.
    for (const OwnIcon& icon : OWN_ICONS) {
        if (icon.path == path) return std::optional<std::string_view>(*icon.svg);
    }
    // Success without an asset, decided before the kit is asked.
    if (path.empty()) return std::optional<std::string_view>();
    if (kit_assets_) {
        auto held = kit_assets_->load(path);
        // A kit error and a found asset are both returned as they are. Only a success without an
        // asset falls through to the error below.
        if (!held || held.value()) return held;
    }
    return fail("could not find asset at path \"" + std::string(path) + "\"");
}

Result<std::vector<std::string>, std::string> DesktopAssets::list(std::string_view path) {
    // Matches the bare name only; "norvex/" with a slash goes to the kit.
    if (path == "norvex") {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < LISTED_ICONS; ++i) paths.emplace_back(OWN_ICONS[i].path);
        return paths;
    }
    if (kit_assets_) return kit_assets_->list(path);
    // Without a kit, an unknown path lists as empty rather than failing, unlike `load`.
    return std::vector<std::string>();
}

}  // namespace norvex
