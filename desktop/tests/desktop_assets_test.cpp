/*
 * Checks how the application's icon source answers for its own icons and when it passes a path on
 * to a wrapped source. A small fake plays that source, with replies that reveal who answered. One
 * test loads the application's own icons and inspects their drawing; the other goes through the
 * lookup rules, with and without a wrapped source.
 */
#include "main/desktop_assets.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace {

// Stands in for the UI kit's built-in assets.
class KitAssets final : public ui::AssetSource {
public:
    // The transparent comparator lets find() take a string_view without building a string. The
    // second entry differs from an own icon only in its capital letter.
    std::map<std::string, std::string, std::less<>> files{{"kit/close.svg", "<svg/>"}, {"norvex/Check.svg", "<kit/>"}};
    Result<std::optional<std::string_view>, std::string> load(std::string_view path) override {
        auto it = files.find(path);
        // An absent file is a success holding no value, not an error. The error expected for
        // "norvex/nothing.svg" therefore has to come from DesktopAssets.
        if (it == files.end()) return std::optional<std::string_view>();
        return std::optional<std::string_view>(it->second);
    }
    Result<std::vector<std::string>, std::string> list(std::string_view path) override {
        // Echoes the path it was given, so a test can see that the call arrived and with which
        // text.
        return std::vector<std::string>{"kit:" + std::string(path)};
    }
};

// Order matters, because the listing is compared as a whole vector. The two zbr icons can be
// loaded but are not listed, so the loading test adds them itself.
const std::vector<std::string> LISTED = {
    "norvex/dashboard.svg",     "norvex/inventory.svg",   "norvex/portfolio.svg",    "norvex/income.svg",
    "norvex/panel.svg",         "norvex/user.svg",        "norvex/settings.svg",     "norvex/imports.svg",
    "norvex/exports.svg",       "norvex/logout.svg",      "norvex/lock.svg",         "norvex/refresh.svg",
    "norvex/arrow-left.svg",    "norvex/arrow-right.svg", "norvex/chevron-down.svg", "norvex/chevron-up.svg",
    "norvex/chevron-right.svg", "norvex/check.svg",
};

TEST(DesktopAssets, ServesEveryOwnIconAsSingleColourSvg) {
    DesktopAssets assets(std::make_shared<KitAssets>());
    std::vector<std::string> all = LISTED;
    all.push_back("norvex/zbr-ink.svg");
    all.push_back("norvex/zbr-gold.svg");
    for (const std::string& path : all) {
        SCOPED_TRACE(path);
        auto loaded = assets.load(path);
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(loaded.value());
        const std::string_view svg = *loaded.value();
        EXPECT_TRUE(svg.starts_with("<svg "));
        EXPECT_NE(svg.find("currentColor"), std::string_view::npos);
        // One colour only: no literal colour anywhere in the drawing.
        EXPECT_EQ(svg.find('#'), std::string_view::npos);
        // Static: the same bytes every time.
        EXPECT_EQ(assets.load(path).value()->data(), svg.data());
    }
    EXPECT_NE(assets.load("norvex/check.svg").value()->find("viewBox=\"0 0 14 14\""), std::string_view::npos);
    EXPECT_NE(assets.load("norvex/zbr-gold.svg").value()->find("viewBox=\"0 0 256 256\" width=\"256\" height=\"256\""),
              std::string_view::npos);
}

TEST(DesktopAssets, LookupRules) {
    DesktopAssets assets(std::make_shared<KitAssets>());
    // An empty path succeeds without an asset, unlike an unknown path, which is an error.
    auto empty = assets.load("");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty.value());
    // Case-sensitive: not an own icon, so the kit answers.
    EXPECT_EQ(*assets.load("norvex/Check.svg").value(), "<kit/>");
    EXPECT_EQ(*assets.load("kit/close.svg").value(), "<svg/>");
    auto missing = assets.load("norvex/nothing.svg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "could not find asset at path \"norvex/nothing.svg\"");
    EXPECT_EQ(assets.list("norvex").value(), LISTED);
    // Only the exact name "norvex" gives the own list; with a trailing slash the path goes to the
    // kit unchanged.
    EXPECT_EQ(assets.list("norvex/").value(), std::vector<std::string>{"kit:norvex/"});

    // With no wrapped source, loading an unknown path is still an error, but listing one succeeds
    // and is empty.
    DesktopAssets alone;
    EXPECT_EQ(alone.load("kit/close.svg").error(), "could not find asset at path \"kit/close.svg\"");
    EXPECT_TRUE(alone.list("kit").value().empty());
}

}  // namespace
}  // namespace norvex
