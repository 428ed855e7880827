/*
 * Turns recorded window and tray state into SVG text. An Svg object collects elements in the order
 * they are drawn, and since SVG paints later elements over earlier ones, that order is also the
 * stacking order. window_svg lays down the frame, the caption, the menu bar and the window's own
 * drawing, then the controls, each placed relative to its parent. A control with a recorded
 * drawing shows that drawing; the others get a plain look chosen by kind in control(). Text widths
 * are estimated at 6 units a character, as no font is measured here.
 */
#include "tools/mvctl/ui_svg.h"

#include <cstdio>
#include <sstream>

namespace mv::tools {
namespace {

using mv::ui::Colour;
using mv::ui::Drawing;
using mv::ui::DrawOp;
namespace automation = mv::ui::automation;
using automation::ControlKind;

// Heights of the caption and the menu bar. Together they push the client area down, so they also
// set where controls land.
constexpr int kCaption = 20;
constexpr int kMenuBar = 18;
constexpr int kLine = 13;  // the font model's line height
constexpr const char* kFace = "#d4d0c8";
constexpr const char* kText = "#000000";
constexpr const char* kGrey = "#808080";

// Escapes text for use between tags or inside a quoted attribute. It works on single input
// characters, so an '&' it has written is not escaped again.
std::string xml(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // Control characters other than the line break are not XML.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\n')
                    out += ' ';
                else
                    out += c;
        }
    }
    return out;
}

// A control's text without its mnemonic marks ("&&" stays one '&').
std::string shown(const std::string& s) {
    // The mark is skipped and the character after it copied as it is: "&Apply" gives "Apply" and
    // "A && B" gives "A & B". An '&' at the very end has nothing to mark and stays.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

// The lowest byte of a Colour is red and the third is blue, the reverse of the order in SVG:
// 0xC08080 becomes "#8080c0". The buffer holds exactly '#', six digits and the terminator.
std::string colour(Colour c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return text;
}

// Collects the body of a picture; done() puts the outer element around it. Coordinates are those
// of the whole picture, so callers add their own offsets first.
class Svg {
  public:
    void rect(int x, int y, int w, int h, const std::string& fill,
              const std::string& stroke = "none") {
        o_ << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << w << "\" height=\"" << h
           << "\" fill=\"" << fill << "\" stroke=\"" << stroke << "\"/>\n";
    }
    void line(int x0, int y0, int x1, int y1, const std::string& stroke) {
        o_ << "<line x1=\"" << x0 << "\" y1=\"" << y0 << "\" x2=\"" << x1 << "\" y2=\"" << y1
           << "\" stroke=\"" << stroke << "\"/>\n";
    }
    // Lines of text from (x, y), the top of the first line.
    void text(int x, int y, const std::string& s, const std::string& fill = kText,
              bool centred = false) {
        std::istringstream in(s);
        std::string part;
        // An empty line still raises n, so the lines after it keep their places.
        for (int n = 0; std::getline(in, part); ++n) {
            // SVG places text by its baseline, not its top. With y = 0 the first line's baseline
            // is at 13 - 3 = 10 and the second's at 23.
            o_ << "<text x=\"" << x << "\" y=\"" << y + (n + 1) * kLine - 3
               << "\" font-family=\"sans-serif\" font-size=\"11\" fill=\"" << fill << "\""
               << (centred ? " text-anchor=\"middle\"" : "") << ">" << xml(part) << "</text>\n";
        }
    }
    // An icon (pale yellow) or a bitmap (pale blue): a framed square with its
    // resource number.
    void picture(int x, int y, int w, int h, int resource, const char* fill = "#ffffe0") {
        // The frame comes first so that the number lies on top of it.
        rect(x, y, w, h, fill, "#404040");
        text(x + w / 2, y + (h - kLine) / 2, "#" + std::to_string(resource), kText, true);
    }
    void icon(int x, int y, int w, int h, int resource) { picture(x, y, w, h, resource); }
    void drawing(int x, int y, const Drawing& d) {
        // The background covers the full size first, because the recorded operations may leave
        // parts of it untouched.
        rect(x, y, d.width(), d.height(), colour(d.background()));
        for (const DrawOp& op : d.ops()) {
            switch (op.kind) {
                case DrawOp::Kind::Fill:
                    // The right and bottom edges of an operation lie outside it, so the plain
                    // difference is the size: from 4 to 10 is 6 wide.
                    rect(x + op.x0, y + op.y0, op.x1 - op.x0, op.y1 - op.y0, colour(op.colour));
                    break;
                case DrawOp::Kind::Line:
                    line(x + op.x0, y + op.y0, x + op.x1, y + op.y1, colour(op.colour));
                    break;
                case DrawOp::Kind::Pixel:
                    rect(x + op.x0, y + op.y0, 1, 1, colour(op.colour));
                    break;
                case DrawOp::Kind::Text:
                    text(x + op.x0, y + op.y0, op.text, colour(op.colour));
                    break;
                case DrawOp::Kind::Icon:
                    icon(x + op.x0, y + op.y0, op.x1 - op.x0, op.y1 - op.y0, op.icon);
                    break;
                case DrawOp::Kind::Bitmap:
                    picture(x + op.x0, y + op.y0, op.x1 - op.x0, op.y1 - op.y0, op.icon, "#e0f0ff");
                    break;
                case DrawOp::Kind::Focus:
                    // The outline is one unit smaller than the area each way, because a stroke at
                    // the full width would fall on the excluded right and bottom edges.
                    o_ << "<rect x=\"" << x + op.x0 << "\" y=\"" << y + op.y0 << "\" width=\""
                       << op.x1 - op.x0 - 1 << "\" height=\"" << op.y1 - op.y0 - 1
                       << "\" fill=\"none\" stroke=\"#000000\" stroke-dasharray=\"1,1\"/>\n";
                    break;
            }
        }
    }
    // Written last because the size stands in the opening tag. The collected body is left as it
    // is.
    std::string done(int width, int height) const {
        std::ostringstream out;
        out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\""
            << height << "\" viewBox=\"0 0 " << width << " " << height << "\">\n"
            << o_.str() << "</svg>\n";
        return out.str();
    }

  private:
    std::ostringstream o_;
};

// Draws the standard look of one control at (x, y), already in picture coordinates. Text on one
// line is centred by height with (h - kLine) / 2.
void control(Svg& svg, const automation::ControlState& c, int x, int y) {
    const int w = c.place.width, h = c.place.height;
    const std::string ink = c.enabled ? kText : kGrey;
    const std::string text = shown(c.text);
    switch (c.kind) {
        case ControlKind::PushButton:
            svg.rect(x, y, w, h, kFace, c.is_default ? "#000000" : "#808080");
            svg.text(x + w / 2, y + (h - kLine) / 2, text, ink, true);
            break;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            svg.rect(x, y + (h - 11) / 2, 11, 11, "#ffffff", "#404040");
            // Any other check value leaves the box empty.
            if (c.check == 1) svg.text(x + 6, y + (h - kLine) / 2, "x", ink, true);
            svg.text(x + 15, y + (h - kLine) / 2, text, ink);
            break;
        case ControlKind::GroupBox:
            svg.rect(x, y + 6, w, h - 6, "none", "#808080");
            // A patch in the face colour breaks the frame behind the title, so it must come after
            // the frame and before the text. "Group" gets 5 * 6 + 4 = 34 units.
            svg.rect(x + 6, y, static_cast<int>(text.size()) * 6 + 4, kLine, kFace);
            svg.text(x + 8, y, text, ink);
            break;
        case ControlKind::Edit:
        case ControlKind::ComboBox:
            svg.rect(x, y, w, h, c.enabled && !c.read_only ? "#ffffff" : kFace, "#808080");
            // Uses the raw text, since an '&' in an edit field is content and not a mnemonic mark.
            svg.text(x + 3, y + (h - kLine) / 2, c.text, ink);
            break;
        case ControlKind::ListBox:
        case ControlKind::TreeView:
        case ControlKind::ListView: {
            svg.rect(x, y, w, h, "#ffffff", "#808080");
            // Joins plain items, tree nodes and list rows into one run of lines, so the three
            // kinds share the drawing below.
            std::vector<std::string> rows = c.items;
            for (const auto& t : c.tree) rows.push_back(std::string(t.depth * 2, ' ') + t.text);
            // A list row shows its first cell; a row without cells still takes up a line.
            for (const auto& r : c.list.rows)
                rows.push_back(r.cells.empty() ? "" : r.cells[0].text);
            // Stops before a row would touch the bottom edge: a height of 40 shows three rows (39
            // < 40), a height of 39 shows two.
            for (std::size_t i = 0; i < rows.size() && static_cast<int>(i + 1) * kLine < h; ++i)
                svg.text(x + 3, y + static_cast<int>(i) * kLine, rows[i], ink);
            break;
        }
        case ControlKind::Trackbar:
        case ControlKind::ProgressBar: {
            // An empty or reversed range counts as 1, which keeps the division below from dividing
            // by zero.
            const int span = c.max > c.min ? c.max - c.min : 1;
            // The thumb is 8 wide, so its left edge travels w - 8. With w = 108, a range of 0 to
            // 100 and pos 50 it stands at x + 50.
            const int at = x + (w - 8) * (c.pos - c.min) / span;
            if (c.kind == ControlKind::Trackbar) {
                svg.line(x, y + h / 2, x + w, y + h / 2, "#404040");
                svg.rect(at, y + 2, 8, h - 4, kFace, ink);
            } else {
                svg.rect(x, y, w, h, "#ffffff", "#808080");
                svg.rect(x + 1, y + 1, at - x, h - 2, "#000080");
            }
            break;
        }
        case ControlKind::UpDown:
            svg.rect(x, y, w, h / 2, kFace, "#808080");
            // The lower half takes the odd unit of the height, so the two halves fill the control.
            svg.rect(x, y + h / 2, w, h - h / 2, kFace, "#808080");
            svg.text(x + w / 2, y - 2, "^", ink, true);
            svg.text(x + w / 2, y + h / 2 - 2, "v", ink, true);
            break;
        // Kinds without a look of their own are shown by their text, if they have one.
        case ControlKind::Static:
        default:
            if (!text.empty()) svg.text(x, y, text, ink);
            break;
    }
}

}  // namespace

// The picture is the client size plus the bars above it. Client coordinates start at (0, top),
// which is why both the window's drawing and its children are shifted by top.
std::string window_svg(const automation::WindowState& w, const std::map<HWND, Drawing>& drawings) {
    Svg svg;
    const int top = kCaption + (w.menu_bar.empty() ? 0 : kMenuBar);
    // The lower bounds keep a frame and caption visible for a window of no size.
    const int width = std::max(w.place.width, 40);
    const int height = std::max(w.place.height, 10) + top;
    svg.rect(0, 0, width, height, kFace, "#404040");
    svg.rect(1, 1, width - 2, kCaption - 2, w.enabled ? "#0a246a" : "#808080");
    svg.text(6, 3, w.title, "#ffffff");
    if (!w.menu_bar.empty()) {
        int x = 6;
        for (const auto& item : w.menu_bar) {
            const std::string t = shown(item.text);
            svg.text(x, kCaption + 2, t, item.grayed ? kGrey : kText);
            x += static_cast<int>(t.size()) * 6 + 12;
        }
    }
    // Drawn before the controls, which would otherwise be hidden under its background.
    if (auto it = drawings.find(w.hwnd); it != drawings.end()) svg.drawing(0, top, it->second);
    // Controls lie in their parents' client areas.
    std::map<HWND, std::pair<int, int>> origin{{w.hwnd, {0, top}}};
    // Parents are expected before their children in the list, since a child looks up the place
    // noted for its parent. With an unknown parent it is placed from the client area's corner.
    for (const automation::ControlState& c : w.controls) {
        const auto parent = origin.find(c.parent);
        const auto [px, py] = parent == origin.end() ? std::pair<int, int>{0, top} : parent->second;
        const int x = px + c.place.x, y = py + c.place.y;
        // Noted before the visibility check, so that children of a hidden control are still placed
        // correctly.
        origin[c.hwnd] = {x, y};
        if (!c.visible) continue;
        if (auto it = drawings.find(c.hwnd); it != drawings.end())
            svg.drawing(x, y, it->second);
        else
            control(svg, c, x, y);
    }
    return svg.done(width, height);
}

// Icons stand in one row, 24 units apart, and the tips are stacked below it in icon order. An icon
// without a tip takes no line there.
std::string tray_svg(const std::vector<automation::TrayIcon>& icons) {
    Svg svg;
    constexpr int kSlot = 24;
    // Up to eight icons fit the minimum of 200 (8 * 24 + 8); ten need 248.
    const int width = std::max<int>(200, static_cast<int>(icons.size()) * kSlot + 8);
    int tips = 0;
    // Tips are counted ahead because the height and the background are needed before the first
    // icon is drawn. Two tips give 30 + 2 * 19 = 68.
    for (const auto& i : icons) tips += i.tip.empty() ? 0 : 1;
    const int height = 30 + tips * (kLine + 6);
    svg.rect(0, 0, width, height, kFace, "#404040");
    int x = 4, y = 30;
    for (const auto& i : icons) {
        svg.icon(x, 7, 16, 16, i.icon_resource);
        if (!i.tip.empty()) {
            svg.rect(4, y, static_cast<int>(i.tip.size()) * 6 + 6, kLine + 4, "#ffffc0", "#000000");
            svg.text(7, y + 2, i.tip);
            y += kLine + 6;
        }
        x += kSlot;
    }
    return svg.done(width, height);
}

}  // namespace mv::tools
