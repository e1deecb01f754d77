// Renders every control of the kit in each of its states into one picture,
// kit_gallery.png among the screenshots, for a reviewer to look at.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "main/desktop_assets.h"
#include "support/view_harness.h"
#include "theme/theme.h"

namespace norvex::theme {
namespace {

// Builds one tall page by passing it through a child call per kind of control, then renders the
// finished tree to a PNG in a single call. A control's state comes from the options it is built
// with, except hover: no pointer is present, so the hover style is written into the node
// beforehand. The test never clicks, so one empty handler serves wherever a callback is asked for.
// The assertions say nothing about how a control looks; that is judged from the picture.
void ignore(const ui::ClickEvent&, ui::Window&, ui::App&) {}

// The look of `element` while the pointer is over it.
template <class E>
E hovered(E element) {
    ui::Node& node = element.node_ref();
    // The hover style is laid over the resting one, so properties it leaves alone keep their
    // resting values. An element without a hover style comes back unchanged.
    if (node.hover) node.hover->apply_to(node.style);
    return element;
}

// The title asks for the same width of 130 in each row, which lines up the first controls of all
// rows. It is an item of the same wrapping line as the controls, so those that wrap start under
// the title.
ui::Div row(std::string title, std::vector<ui::Element> items) {
    return ui::div()
        .flex_row()
        .flex_wrap()
        .items_center()
        .gap(14)
        .child(ui::div().w(130).text_size(12).text_color(muted()).child(ui::text(std::move(title))))
        .children(std::move(items));
}

// Takes arguments of different types and turns each into a ui::Element in place, in the order
// written. Braces around the elements would copy them out of an initializer list; this forwards
// temporaries as rvalues instead.
template <class... E>
std::vector<ui::Element> items(E&&... e) {
    std::vector<ui::Element> v;
    (v.emplace_back(std::forward<E>(e)), ...);
    return v;
}

TEST(KitGallery, RendersEveryControlInEachState) {
    ui::Div page = ui::div().flex_col().gap(18).p(24).bg(parse_hex_color("#F4F2EC", 1)).text_color(ink()).text_size(15);
    // The page is moved into child() and assigned back from its result, so it holds the tree again
    // before the next row is added. The full-width button gets a box of 220 to fill.
    page = std::move(page).child(
        row("primary", items(primary_button({.id = "p1", .label = "save"}, ignore),
                             hovered(primary_button({.id = "p2", .label = "hovered"}, ignore)),
                             primary_button({.id = "p3", .label = "compact", .compact = true}, ignore),
                             primary_button({.id = "p4", .label = "disabled", .disabled = true}, ignore),
                             ui::div().w(220).child(
                                 primary_button({.id = "p5", .label = "full width", .full_width = true}, ignore)))));
    page = std::move(page).child(
        row("secondary",
            items(secondary_button({.id = "s1", .label = "cancel"}, ignore),
                  hovered(secondary_button({.id = "s2", .label = "hovered"}, ignore)),
                  secondary_button({.id = "s3", .label = "compact", .compact = true}, ignore),
                  secondary_button({.id = "s4", .label = "disabled", .compact = true, .disabled = true}, ignore))));
    page = std::move(page).child(
        row("danger", items(danger_button({.id = "d1", .label = "delete"}, ignore),
                            hovered(danger_button({.id = "d2", .label = "hovered"}, ignore)),
                            danger_button({.id = "d3", .label = "disabled", .disabled = true}, ignore))));
    page = std::move(page).child(
        row("link", items(link_button({.id = "l1", .label = "retry 12", .font_size = 12}, ignore),
                          link_button({.id = "l2", .label = "retry 14", .font_size = 14}, ignore),
                          hovered(link_button({.id = "l3", .label = "hovered", .font_size = 14}, ignore)),
                          link_button({.id = "l4", .label = "disabled", .font_size = 14, .disabled = true}, ignore),
                          link_button({.id = "l5", .label = "€1,234.56", .font_size = 22}, ignore))));
    page = std::move(page).child(
        row("checkbox",
            items(checkbox({.id = "c1", .label = "unchecked", .font_size = 14}, ignore),
                  checkbox({.id = "c2", .label = "checked", .checked = true, .font_size = 14}, ignore),
                  checkbox({.id = "c3", .label = "13.5 px label", .checked = true, .font_size = 13.5f}, ignore))));
    // hovered() wraps the field and not its box, because the hover style sits on the field's own
    // node. The box's width of 220 is what the long fourth value is cut against.
    page = std::move(page).child(
        row("select field",
            items(ui::div().w(220).child(select_field({.id = "f1", .value = "closed"}, ignore)),
                  ui::div().w(220).child(select_field({.id = "f2", .value = "open", .open = true}, ignore)),
                  ui::div().w(220).child(hovered(select_field({.id = "f3", .value = "hovered", .open = true}, ignore))),
                  ui::div().w(220).child(select_field(
                      {.id = "f4", .value = "disabled, with a long value that is cut", .disabled = true}, ignore)))));
    // The hovered trigger is open too, so its hover style lies over the open look.
    page = std::move(page).child(row(
        "select trigger", items(select_trigger({.id = "t1", .label = "€"}, ignore),
                                select_trigger({.id = "t2", .label = "open", .open = true}, ignore),
                                hovered(select_trigger({.id = "t3", .label = "hovered", .open = true}, ignore)),
                                select_trigger({.id = "t4", .label = "compact", .compact = true}, ignore),
                                select_trigger({.id = "t5", .label = "2026", .compact = true, .open = true}, ignore))));
    page = std::move(page).child(
        row("brand", items(brand_mark(20), brand_mark(28), brand_mark(150), brand_header("sans-serif", false),
                           ui::div().p(8).bg(ink()).child(brand_header("sans-serif", true)))));
    page = std::move(page).child(
        row("credit and footer", items(credit_link("k1", "a Zebrant product"), hovered(credit_link("k2", "hovered")),
                                       legal_footer("g", "https://app.example/", Locale::En),
                                       legal_footer("h", "https://app.example/", Locale::Hu))));
    // The chosen look is painted here with sand(), not requested from menu_row(), so it does not
    // follow a change to how chosen rows are painted elsewhere.
    page = std::move(page).child(row(
        "containers",
        items(card().w(200).child(ui::text("card")), ui::div().w(260).child(notice_box().child(ui::text("notice box"))),
              menu_row().px(10).bg(sand()).child(ui::text("menu row, chosen")),
              menu_row().px(10).child(ui::text("menu row")))));
    page = std::move(page).child(
        row("form field", items(ui::div().w(260).child(labelled_field(
                              "label", select_field({.id = "ff1", .value = "a field below its label"}, ignore))))));
    std::vector<ui::Element> icons;
    // Each name becomes an asset path, "lock" giving "norvex/lock.svg". The list is kept by hand:
    // a new icon appears in the picture only once it is added here.
    for (const char* name :
         {"dashboard", "inventory", "portfolio", "income", "panel", "user", "settings", "imports", "exports", "logout",
          "lock", "refresh", "arrow-left", "arrow-right", "chevron-down", "chevron-up", "chevron-right", "check"}) {
        icons.emplace_back(icon(std::string("norvex/") + name + ".svg", ink(), 20, 20));
    }
    icons.emplace_back(icon("norvex/zbr-gold.svg", gold(), 24, 24));
    icons.emplace_back(icon("norvex/zbr-ink.svg", black(), 24, 24));
    icons.emplace_back(panel_icon(muted()));
    page = std::move(page).child(row("icons", std::move(icons)));

    // Passed to the renderer by address, so it has to outlive that call.
    DesktopAssets assets;
    const std::string path = testing::screenshot_path("kit_gallery");
    auto rendered = ui::render_to_png(std::move(page), {1320, 880}, path, &assets);
    // Stops the test on failure, since file_size below throws when there is no file.
    ASSERT_TRUE(rendered) << rendered.error();
    // A floor in bytes that catches an empty or cut-off file, not a comparison with an expected
    // picture.
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
}

}  // namespace
}  // namespace norvex::theme
