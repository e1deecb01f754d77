// Renders every control of the kit in each of its states into one picture,
// kit_gallery.png in the test's working folder, for a reviewer to look at.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "main/desktop_assets.h"
#include "theme/theme.h"

namespace norvex::theme {
namespace {

void ignore(const ui::ClickEvent&, ui::Window&, ui::App&) {}

// The look of `element` while the pointer is over it.
template <class E>
E hovered(E element) {
    ui::Node& node = element.node_ref();
    if (node.hover) node.hover->apply_to(node.style);
    return element;
}

ui::Div row(std::string title, std::vector<ui::Element> items) {
    return ui::div()
        .flex_row()
        .flex_wrap()
        .items_center()
        .gap(14)
        .child(ui::div().w(130).text_size(12).text_color(muted()).child(ui::text(std::move(title))))
        .children(std::move(items));
}

template <class... E>
std::vector<ui::Element> items(E&&... e) {
    std::vector<ui::Element> v;
    (v.emplace_back(std::forward<E>(e)), ...);
    return v;
}

TEST(KitGallery, RendersEveryControlInEachState) {
    ui::Div page = ui::div().flex_col().gap(18).p(24).bg(parse_hex_color("#F4F2EC", 1)).text_color(ink()).text_size(15);
    page = std::move(page).child(
        row("primary", items(primary_button("p1", "save", false, false, false, ignore),
                             hovered(primary_button("p2", "hovered", false, false, false, ignore)),
                             primary_button("p3", "compact", true, false, false, ignore),
                             primary_button("p4", "disabled", false, true, false, ignore),
                             ui::div().w(220).child(primary_button("p5", "full width", false, false, true, ignore)))));
    page =
        std::move(page).child(row("secondary", items(secondary_button("s1", "cancel", false, false, ignore),
                                                     hovered(secondary_button("s2", "hovered", false, false, ignore)),
                                                     secondary_button("s3", "compact", true, false, ignore),
                                                     secondary_button("s4", "disabled", true, true, ignore))));
    page = std::move(page).child(row("danger", items(danger_button("d1", "delete", false, ignore),
                                                     hovered(danger_button("d2", "hovered", false, ignore)),
                                                     danger_button("d3", "disabled", true, ignore))));
    page = std::move(page).child(
        row("link",
            items(link_button("l1", "retry 12", false, ignore, 12), link_button("l2", "retry 14", false, ignore, 14),
                  hovered(link_button("l3", "hovered", false, ignore, 14)),
                  link_button("l4", "disabled", true, ignore, 14), link_button("l5", "€1,234.56", false, ignore, 22))));
    page = std::move(page).child(row(
        "checkbox", items(checkbox("c1", false, "unchecked", ignore, 14), checkbox("c2", true, "checked", ignore, 14),
                          checkbox("c3", true, "13.5 px label", ignore, 13.5f))));
    page = std::move(page).child(
        row("select field", items(ui::div().w(220).child(select_field("f1", "closed", false, false, ignore)),
                                  ui::div().w(220).child(select_field("f2", "open", true, false, ignore)),
                                  ui::div().w(220).child(hovered(select_field("f3", "hovered", true, false, ignore))),
                                  ui::div().w(220).child(select_field("f4", "disabled, with a long value that is cut",
                                                                      false, true, ignore)))));
    page = std::move(page).child(row(
        "select trigger",
        items(select_trigger("t1", "€", false, false, ignore), select_trigger("t2", "open", false, true, ignore),
              hovered(select_trigger("t3", "hovered", false, true, ignore)),
              select_trigger("t4", "compact", true, false, ignore), select_trigger("t5", "2026", true, true, ignore))));
    page = std::move(page).child(
        row("brand", items(brand_mark(20), brand_mark(28), brand_mark(150), brand_header("sans-serif", false),
                           ui::div().p(8).bg(ink()).child(brand_header("sans-serif", true)))));
    page = std::move(page).child(
        row("credit and footer", items(credit_link("k1", "a Zebrant product"), hovered(credit_link("k2", "hovered")),
                                       legal_footer("g", "https://app.example/", Locale::En),
                                       legal_footer("h", "https://app.example/", Locale::Hu))));
    page = std::move(page).child(row(
        "containers",
        items(card().w(200).child(ui::text("card")), ui::div().w(260).child(notice_box().child(ui::text("notice box"))),
              menu_row().px(10).bg(sand()).child(ui::text("menu row, chosen")),
              menu_row().px(10).child(ui::text("menu row")))));
    std::vector<ui::Element> icons;
    for (const char* name :
         {"dashboard", "inventory", "portfolio", "income", "panel", "user", "settings", "imports", "exports", "logout",
          "lock", "refresh", "arrow-left", "arrow-right", "chevron-down", "chevron-up", "chevron-right", "check"}) {
        icons.emplace_back(icon(std::string("norvex/") + name + ".svg", rgb_hex(0x0E1116), 20, 20));
    }
    icons.emplace_back(icon("norvex/zbr-gold.svg", rgb_hex(0xF2C50A), 24, 24));
    icons.emplace_back(icon("norvex/zbr-ink.svg", rgb_hex(0x000000), 24, 24));
    icons.emplace_back(panel_icon(rgb_hex(0x666A71)));
    page = std::move(page).child(row("icons", std::move(icons)));

    DesktopAssets assets;
    const std::string path = (std::filesystem::current_path() / "kit_gallery.png").string();
    auto rendered = ui::render_to_png(std::move(page), {1320, 880}, path, &assets);
    ASSERT_TRUE(rendered) << rendered.error();
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
}

}  // namespace
}  // namespace norvex::theme
