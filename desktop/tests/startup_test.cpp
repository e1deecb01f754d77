// Start-up: the font family choice, the embedded fonts, the window options,
// and screenshots of the splash and the empty workspace (splash.png,
// workspace_expanded.png, workspace_collapsed.png in the test's working
// folder) drawn with the embedded fonts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "main/desktop_assets.h"
#include "main/launch.h"
#include "testing/ui_testing.h"
#include "theme/theme.h"

namespace norvex {
namespace {

TEST(FontFamilies, ChoiceAndFallbacks) {
    struct Case {
        std::vector<std::string> families;
        FontPair chosen;
    };
    const Case cases[] = {
        {{"DejaVu Sans", "Rubik", "Figtree"}, {"Figtree", "Rubik"}},
        {{"Figtree Light", "Figtree", "Rubik Medium"}, {"Figtree", "Rubik Medium"}},
        {{"DejaVu Sans", "Figtree Medium", "Figtree SemiBold"}, {"Figtree Medium", "Figtree Medium"}},
        {{"DejaVu Sans", "Rubik"}, {".SystemUIFont", "Rubik"}},
        {{"DejaVu Sans"}, {".SystemUIFont", ".SystemUIFont"}},
        {{}, {".SystemUIFont", ".SystemUIFont"}},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_font_families(c.families), c.chosen) << c.families.size();
}

TEST(Startup, TheEmbeddedFontsGiveFigtreeAndRubik) {
    ui::testing::TestApp t;
    EXPECT_EQ(register_fonts(t.app()), (FontPair{"Figtree", "Rubik"}));
}

TEST(Startup, TheWindowOpensCentredAtItsSizeWithAMinimum) {
    const ui::WindowOptions options = main_window_options();
    EXPECT_EQ(options.size.width, 1320);
    EXPECT_EQ(options.size.height, 880);
    ASSERT_TRUE(options.min_size);
    EXPECT_EQ(options.min_size->width, 960);
    EXPECT_EQ(options.min_size->height, 640);
    EXPECT_EQ(options.title, "Norvex");
    EXPECT_TRUE(options.centered);
}

class Screenshots : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = std::filesystem::temp_directory_path() / ("norvex-shots-" + std::to_string(::getpid()));
        std::filesystem::create_directories(config_);
        ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        fonts_ = register_fonts(t_.app());
        theme::apply_ui_theme(t_.app(), fonts_.ui_font_family);
        ViewEnvironment environment;
        environment.server_url = "https://127.0.0.1:9";
        environment.keychain = std::make_shared<keychain::MemoryStore>();
        view_ = t_.app().new_entity<NorvexView>(
            [&](NorvexView::Cx& cx) { return NorvexView::create(fonts_, environment, cx); });
        window_ = &t_.open_window(view_);
    }
    void TearDown() override {
        view_ = {};
        std::filesystem::remove_all(config_);
    }
    void shoot(const std::string& path) {
        std::optional<ui::Element> root;
        t_.app().update(view_, [&](NorvexView& v, NorvexView::Cx& cx) { root.emplace(v.render(*window_, cx)); });
        DesktopAssets assets;
        auto saved = ui::render_to_png(std::move(*root), {1320, 880}, path, &assets);
        ASSERT_TRUE(saved) << saved.error();
    }

    ui::testing::TestApp t_;
    std::filesystem::path config_;
    FontPair fonts_;
    ui::Entity<NorvexView> view_;
    ui::Window* window_ = nullptr;
};

TEST_F(Screenshots, SplashAndTheEmptyWorkspace) {
    t_.app().update(view_, [](NorvexView& v, NorvexView::Cx&) {
        v.session_phase = SessionPhase::Starting;
        v.preferences.locale = Locale::Hu;
    });
    shoot("splash.png");
    t_.app().update(view_, [](NorvexView& v, NorvexView::Cx& cx) {
        v.session_phase = SessionPhase::Unlocked;
        v.preferences.locale = Locale::Ro;
        v.page = Page::Brokers;
        v.investments_expanded = true;
        v.account = account::AccountSession{};
        v.account->user.name = "Ștefan Țurcanu-Kővári Űrsula";
        v.open_popup = OpenPopup::of(OpenPopup::UserMenu);
        v.show_notice("Datele au fost actualizate.", cx);
    });
    shoot("workspace_expanded.png");
    t_.app().update(view_, [](NorvexView& v, NorvexView::Cx&) {
        v.preferences.sidebar_collapsed = true;
        v.preferences.locale = Locale::Hu;
        v.open_popup = OpenPopup::of(OpenPopup::InvestmentsFlyout);
        v.notice.reset();
    });
    shoot("workspace_collapsed.png");
}

}  // namespace
}  // namespace norvex
