// Windows drawn as SVG: a dialog's frame, its controls by kind with their
// states and texts, owner-drawn controls by their recorded drawing, and the
// tray's icons with their tips.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tools/mvctl/ui_svg.h"

namespace mv::tools {
namespace {

namespace automation = mv::ui::automation;

bool has(const std::string& svg, const std::string& part) {
    return svg.find(part) != std::string::npos;
}

// Makes a visible, enabled control, so that a test changes just the state it is about.
automation::ControlState control(HWND hwnd, HWND parent, automation::ControlKind kind,
                                 const std::string& text, int x, int y, int w, int h) {
    automation::ControlState c;
    c.hwnd = hwnd;
    c.parent = parent;
    c.kind = kind;
    c.text = text;
    c.place = {x, y, w, h};
    c.visible = true;
    c.enabled = true;
    return c;
}

TEST(UiSvg, ADialogWithItsControlsAndAnOwnerDrawnBar) {
    automation::WindowState w;
    w.hwnd = 10;
    w.title = "Mervanto <Desktop> & Co";
    w.place = {700, 600, 236, 74};
    w.enabled = true;
    w.controls.push_back(
        control(11, 10, automation::ControlKind::PushButton, "&Apply", 4, 40, 60, 22));
    auto grey = control(12, 10, automation::ControlKind::PushButton, "Take", 70, 40, 60, 22);
    grey.enabled = false;
    w.controls.push_back(grey);
    auto box = control(13, 10, automation::ControlKind::CheckBox, "Mute", 140, 40, 60, 16);
    box.check = 1;
    w.controls.push_back(box);
    // Has no text of its own, so whatever shows in its place must come from the recorded drawing.
    w.controls.push_back(control(14, 10, automation::ControlKind::Static, "", 4, 4, 228, 28));
    auto hidden = control(15, 10, automation::ControlKind::Static, "not seen", 0, 0, 50, 10);
    hidden.visible = false;
    w.controls.push_back(hidden);

    // The mask leaves 0x8080C0 as the background, which is written as #c08080. The fill below is
    // 0xC08080 and is written as #8080c0, so the rectangle looked for later can come from the fill
    // alone and not from the background.
    mv::ui::Drawing bar(228, 28, 0x808080C0 & 0xFFFFFF);
    bar.fill(0, 0, 228, 28, 0xC08080);
    bar.icon(2, 6, 150, 16, 16);
    bar.text(24, 8, 0, "JOHN at 5551234");
    const std::string svg = window_svg(w, {{14, bar}});

    // The width is the client's 236; the height is the client's 74 and the caption's 20, as there
    // is no menu bar.
    EXPECT_TRUE(has(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"236\" height=\"94\""));
    EXPECT_TRUE(has(svg, ">Mervanto &lt;Desktop&gt; &amp; Co</text>"));  // the title, as data
    EXPECT_TRUE(has(svg, ">Apply</text>"));  // the mnemonic mark is not shown
    // The grey ink and the centring are matched together with the text, so grey used elsewhere in
    // the picture does not satisfy the check.
    EXPECT_TRUE(has(svg, "fill=\"#808080\" text-anchor=\"middle\">Take</text>"));  // greyed
    EXPECT_TRUE(has(svg, ">x</text>"));                                            // checked
    // The bar: its fill at its place below the caption, the icon and the text.
    EXPECT_TRUE(has(svg, "<rect x=\"4\" y=\"24\" width=\"228\" height=\"28\" fill=\"#8080c0\""));
    // An icon shows as its resource number in a framed square, here 150 as given to bar.icon.
    EXPECT_TRUE(has(svg, ">#150</text>"));
    EXPECT_TRUE(has(svg, ">JOHN at 5551234</text>"));
    // Searches for the text of the control that was made invisible; nothing of it may reach the
    // picture.
    EXPECT_FALSE(has(svg, "not seen"));
}

TEST(UiSvg, ControlsOfAGroupLieInIt) {
    automation::WindowState w;
    w.hwnd = 1;
    w.place = {0, 0, 200, 100};
    // The group comes before the edit field, whose place is worked out from the one noted for its
    // parent.
    w.controls.push_back(
        control(2, 1, automation::ControlKind::GroupBox, "Group", 10, 10, 150, 80));
    // The parent here is the group's handle 2, not the window's 1, so its place is counted from
    // the group's corner.
    w.controls.push_back(control(3, 2, automation::ControlKind::Edit, "inner", 5, 20, 100, 18));
    const std::string svg = window_svg(w, {});
    // 10 + 5 across, 20 (caption) + 10 + 20 down.
    EXPECT_TRUE(has(svg, "<rect x=\"15\" y=\"50\" width=\"100\" height=\"18\""));
}

TEST(UiSvg, TheTrayWithItsTips) {
    automation::TrayIcon a;
    a.icon_resource = 109;
    a.tip = "Mervanto Desktop";
    automation::TrayIcon b;
    // Left without a tip, so the picture has two icons and one line of tips.
    b.icon_resource = 113;
    const std::string svg = tray_svg({a, b});
    EXPECT_TRUE(has(svg, ">#109</text>"));
    EXPECT_TRUE(has(svg, ">#113</text>"));
    EXPECT_TRUE(has(svg, ">Mervanto Desktop</text>"));
}

}  // namespace
}  // namespace mv::tools
