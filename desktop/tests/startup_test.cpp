// Start-up: the font family choice, the embedded fonts, the window options,
// and screenshots of the splash and the empty workspace (splash.png,
// workspace_expanded.png, workspace_collapsed.png in the test's working
// folder) drawn with the embedded fonts; also the login screen and both
// modes of the personal-key screen in English and Hungarian.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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
    const FontPair fonts = register_fonts(t.app());
    // The packaged faces name their family "Figtree Light" and "Rubik Light"
    // (their weights are 400 to 700 and 500): the prefix rule finds them.
    EXPECT_TRUE(fonts.ui_font_family.starts_with("Figtree")) << fonts.ui_font_family;
    EXPECT_TRUE(fonts.display_font_family.starts_with("Rubik")) << fonts.display_font_family;
    const std::vector<std::string> known = ui::font_families();
    EXPECT_NE(std::find(known.begin(), known.end(), fonts.ui_font_family), known.end());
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

// A headless application that lays out with the backend's text system, so
// that the pictures show the embedded fonts at their real widths and the
// pop-ups where the window places them.
class MeasuringPlatform final : public ui::Platform {
public:
    const ui::TimeSource& time() override { return clock_; }
    ui::TextMeasurer& text_measurer() override { return ui::desktop_text_measurer(); }
    void wake() override {}
    void timer_changed(std::optional<ui::TimePoint>) override {}
    Result<std::unique_ptr<ui::PlatformWindow>, std::string> open_window(ui::Window&,
                                                                         const ui::WindowOptions&) override {
        return std::unique_ptr<ui::PlatformWindow>();
    }
    int run(ui::App& app, std::function<void(ui::App&)> on_launch) override {
        on_launch(app);
        return 0;
    }
    void quit() override {}

private:
    ui::testing::FakeClock clock_;
};

class Screenshots : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = std::filesystem::temp_directory_path() / ("norvex-shots-" + std::to_string(::getpid()));
        std::filesystem::create_directories(config_);
        ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        app_.set_asset_source(std::make_shared<DesktopAssets>());
        fonts_ = register_fonts(app_);
        theme::apply_ui_theme(app_, fonts_.ui_font_family);
        ViewEnvironment environment;
        environment.server_url = "https://127.0.0.1:9";
        environment.keychain = std::make_shared<keychain::MemoryStore>();
        view_ = app_.new_entity<NorvexView>(
            [&](NorvexView::Cx& cx) { return NorvexView::create(fonts_, environment, cx); });
        auto window = app_.open_window(main_window_options(), {});
        ASSERT_TRUE(window) << window.error();
        window_ = *window;
        window_->set_root_view(view_);
    }
    void TearDown() override {
        view_ = {};
        std::filesystem::remove_all(config_);
    }
    template <class F>
    void act(F&& f) {
        app_.update(view_, [&](NorvexView& v, NorvexView::Cx& cx) { f(v, cx); });
    }
    void shoot(const std::string& path) {
        app_.run_turn();
        window_->draw();
        auto image = ui::render_window(*window_);
        ASSERT_TRUE(image) << image.error();
        auto saved = ui::save_png(*image, path);
        ASSERT_TRUE(saved) << saved.error();
    }

    ui::App app_{std::make_unique<MeasuringPlatform>()};
    std::filesystem::path config_;
    FontPair fonts_;
    ui::Entity<NorvexView> view_;
    ui::Window* window_ = nullptr;
};

TEST_F(Screenshots, SplashAndTheEmptyWorkspace) {
    act([](NorvexView& v, NorvexView::Cx&) {
        v.session_phase = SessionPhase::Starting;
        v.preferences.locale = Locale::Hu;
    });
    shoot("splash.png");
    act([](NorvexView& v, NorvexView::Cx& cx) {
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
    act([](NorvexView& v, NorvexView::Cx&) {
        v.preferences.sidebar_collapsed = true;
        v.preferences.locale = Locale::Hu;
        v.open_popup = OpenPopup::of(OpenPopup::InvestmentsFlyout);
        v.notice.reset();
    });
    shoot("workspace_collapsed.png");
}

// login_{en,hu}.png, key_new_{en,hu}.png and key_unlock_{en,hu}.png.
TEST_F(Screenshots, TheLoginScreenAndBothKeyScreenModes) {
    for (const auto& [locale, code] : {std::pair{Locale::En, "en"}, std::pair{Locale::Hu, "hu"}}) {
        act([locale](NorvexView& v, NorvexView::Cx& cx) {
            v.session_phase = SessionPhase::SignedOut;
            v.preferences.locale = locale;
            set_input_text(v.login_email_input, "ann@example.com", cx.app());
            set_input_text(v.login_password_input, "secret", cx.app());
            v.auth_error = "The service is unavailable. Please try again.";
            v.open_popup = OpenPopup::of(OpenPopup::LoginLanguage);
        });
        shoot(std::string("login_") + code + ".png");
        act([](NorvexView& v, NorvexView::Cx&) {
            v.open_popup.reset();
            v.auth_error.clear();
            v.session_phase = SessionPhase::NeedsPersonalKey;
            v.account = account::AccountSession{};
            v.account->user.email = "ann@example.com";
            v.showing_new_key = true;
            v.generated_key_hex = SecretString("3f9a0c1d5e7b2a4968f0c3d1b5a7e9f20c4d6b8a1e3f5a7c9b0d2e4f6a8c0e1d");
            v.key_copy_status = "Key copied.";
        });
        shoot(std::string("key_new_") + code + ".png");
        act([](NorvexView& v, NorvexView::Cx& cx) {
            v.showing_new_key = false;
            v.key_copy_status.clear();
            set_input_text(v.personal_key_input, "3f9a0c1d", cx.app());
            v.auth_error = "This key does not unlock this account. Check your saved copy and try again.";
        });
        shoot(std::string("key_unlock_") + code + ".png");
    }
}

}  // namespace
}  // namespace norvex
