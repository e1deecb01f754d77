// Painting through Qt into an offscreen image: a small tree checked by its
// pixels at a few points.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/ui_testing.h"

namespace norvex::ui {
namespace {

// Paints a fixed element tree and samples single pixels whose wanted colours follow from the
// layout numbers. The tree comes from card(), its icon from an asset source that knows one SVG
// path, and near() compares a sample with the wanted colour within a tolerance per channel. The
// sampled points are worked out from the sizes in card(), so a change of padding, gap or size
// there means new points in the test. A second test paints with no asset source.
class OneIcon final : public AssetSource {
public:
    Result<std::optional<std::string_view>, std::string> load(std::string_view path) override {
        if (path != "norvex/square.svg") return fail("could not find asset at path \"" + std::string(path) + "\"");
        // currentColor lets the element's text_color tint the square, and the returned view stays
        // valid because it points at a string literal.
        return std::optional<std::string_view>(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
            "<rect x=\"2\" y=\"2\" width=\"6\" height=\"6\" fill=\"currentColor\"/></svg>");
    }
    Result<std::vector<std::string>, std::string> list(std::string_view) override {
        return std::vector<std::string>{"norvex/square.svg"};
    }
};

::testing::AssertionResult near(Rgba8 got, Rgba8 want, int tolerance = 3) {
    auto close = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (close(got.r, want.r) && close(got.g, want.g) && close(got.b, want.b) && close(got.a, want.a)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << int(got.r) << "," << int(got.g) << "," << int(got.b) << ","
                                         << int(got.a) << " want " << int(want.r) << "," << int(want.g) << ","
                                         << int(want.b) << "," << int(want.a);
}

// Children stack from the page's 20 px padding with 16 px gaps: the card spans y 20 to 80, the
// clipped strip 96 to 116 and the half-opaque bar 132 to 152.
Element card() {
    return ui::div()
        .size_full()
        .bg(rgb(0xF4F1EA))
        .p(20)
        .flex_col()
        .gap(16)
        .child(ui::div()
                   .id("card")
                   .flex_row()
                   .items_center()
                   .gap(8)
                   .w(160)
                   .h(60)
                   .px(12)
                   .rounded(12)
                   .border(2)
                   .border_color(rgb(0x176D48))
                   .bg(rgb(0xFCFBF7))
                   .shadow({hsla(0, 0, 0.04f, 0.5f), {0, 8}, 12, 0})
                   .child(ui::svg().path("norvex/square.svg").w(20).h(20).flex_shrink_0().text_color(rgb(0xB91C1C)))
                   .child(ui::div().text_size(15).text_color(rgb(0x0E1116)).child("Norvex")))
        .child(ui::div().w(100).h(20).overflow_hidden().rounded(10).child(ui::div().w(200).h(20).bg(rgb(0x0E1116))))
        .child(ui::div().w(100).h(20).opacity(0.5f).bg(rgb(0x000000)));
}

TEST(Render, SmallTreeToPng) {
    OneIcon icons;
    auto image = render_image(card(), {240, 200}, &icons);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, 240);
    ASSERT_EQ(image->height, 200);

    const Rgba8 page{0xF4, 0xF1, 0xEA, 255};
    const Rgba8 paper{0xFC, 0xFB, 0xF7, 255};
    const Rgba8 border{0x17, 0x6D, 0x48, 255};
    EXPECT_TRUE(near(image->pixel(5, 5), page));
    EXPECT_TRUE(near(image->pixel(150, 50), paper)) << "inside the card";
    EXPECT_TRUE(near(image->pixel(100, 21), border)) << "top border, 2 px from y 20";
    // The point lies outside the 12 px corner arc, where the shadow may still tint the page; 40
    // allows for that, yet the border's red of 0x17 against 0xF4 would fail.
    EXPECT_TRUE(near(image->pixel(21, 21), page, 40)) << "the rounded corner leaves the page showing";
    // The icon: 12 px padding + 2 px border, centred in the 56 px inner height;
    // its square covers the middle 12 of its 20 px.
    EXPECT_TRUE(near(image->pixel(44, 50), {0xB9, 0x1C, 0x1C, 255})) << "the icon takes the text colour";
    EXPECT_TRUE(near(image->pixel(35, 50), paper)) << "outside the icon's square";
    // Shadow under the card, offset 8 px down.
    const Rgba8 below = image->pixel(100, 84);
    // y 84 is 4 px under the card's bottom edge at 80 and above the strip at 96, so only the
    // shadow can darken it.
    EXPECT_LT(below.r, page.r - 10) << "shadow below the card";
    // The clipped strip keeps to its 100 px with rounded ends.
    EXPECT_TRUE(near(image->pixel(60, 106), {0x0E, 0x11, 0x16, 255}));
    // The strip's child is 200 wide and would reach x 220; clipped at 120, it leaves the page bare
    // here.
    EXPECT_TRUE(near(image->pixel(150, 106), page));
    EXPECT_TRUE(near(image->pixel(20, 96), page, 40));
    // Half-transparent black over the page.
    EXPECT_TRUE(near(image->pixel(60, 142), {0x7A, 0x79, 0x75, 255}, 3));

    const char* dir = std::getenv("TEST_TMPDIR");
    const std::string path = std::string(dir ? dir : "/tmp") + "/norvex-ui-render-test.png";
    auto saved = save_png(*image, path);
    EXPECT_TRUE(saved) << saved.error();
}

// A null source is no error: the render succeeds and the centre of the 20 px icon box stays white.
TEST(Render, MissingAssetsDrawNothing) {
    auto image = render_image(ui::div().size_full().bg(rgb(0xFFFFFF)).child(ui::svg().path("norvex/none.svg").size(20)),
                              {40, 40}, nullptr);
    ASSERT_TRUE(image);
    EXPECT_TRUE(near(image->pixel(10, 10), {255, 255, 255, 255}));
}

}  // namespace
}  // namespace norvex::ui
