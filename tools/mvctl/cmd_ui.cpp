// mvctl ui: the user interface of the session, as a user sees and drives it.
//
//   ui print                         windows and their controls, menus, tray, boxes
//   ui click <control>               click a button (or a notifying static)
//   ui type <control> <text> [--append]
//                                    type into an edit or combo box
//   ui pick <control> <index|text> [--double]
//                                    pick a list or combo item
//   ui slide <control> <pos>         move a slider
//   ui select <control> <path>       select a tree item: its texts from the top
//                                    (or #<index> among its siblings), joined by /
//   ui cell <control> <row> <column> click a list view's cell
//   ui label <control> <row> <text>  edit the label of a list view's row
//   ui menu [<window>] <id|cancel>   pick in the open popup menu (or the window's
//                                    menu bar), or cancel it
//   ui tray                          the tray icons
//   ui tray click [left|right|double] [<hwnd> <id>]
//                                    click a tray icon (default: the first)
//   ui tray-available on|off         whether the tray takes new icons
//   ui answer <button> [<box>]       answer the newest open message box (or
//                                    <box>) with OK, CANCEL, YES, NO, ABORT,
//                                    RETRY, IGNORE or a number
//   ui boxes                         the message boxes shown, with their answers
//   ui box-policy wait|default|<button>
//                                    how boxes are answered when no one does
//   ui box-script <button>... | clear
//                                    answers for the next boxes, in order
//   ui debug-window                  run the debug window until it is closed
//   ui drawing <window>              what was drawn into a window, one
//                                    operation a line
//
// <control> is a handle (0x... or decimal) or <window>/<id>, where <window>
// is a title, a class name or a handle. Common option: --timeout MS.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/ui/automation.h"
#include "platform/ui/automation_mouse.h"
#include "platform/ui/debug_window.h"
#include "platform/ui/dialog.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {
namespace {

namespace automation = mv::ui::automation;

bool number(const std::string& s, long long* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (*end != '\0') return false;
    *out = v;
    return true;
}

bool flag(std::vector<std::string>& args, const char* name) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

UINT timeout_of(std::vector<std::string>& args) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--timeout") continue;
        long long n = automation::kDefaultTimeoutMs;
        number(args[i + 1], &n);
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return static_cast<UINT>(n);
    }
    return automation::kDefaultTimeoutMs;
}

HWND window_of(const std::string& s) {
    long long n;
    if (number(s, &n)) return IsWindow(static_cast<HWND>(n)) ? static_cast<HWND>(n) : 0;
    return automation::find_window(s);
}

HWND control_of(const std::string& s) {
    auto slash = s.rfind('/');
    long long id;
    if (slash != std::string::npos && number(s.substr(slash + 1), &id)) {
        HWND w = window_of(s.substr(0, slash));
        return w ? automation::find_control(w, static_cast<int>(id)) : 0;
    }
    return window_of(s);
}

int button_of(const std::string& s) {
    struct Name {
        const char* name;
        int id;
    };
    static const Name names[] = {{"OK", IDOK},       {"CANCEL", IDCANCEL}, {"ABORT", IDABORT},
                                 {"RETRY", IDRETRY}, {"IGNORE", IDIGNORE}, {"YES", IDYES},
                                 {"NO", IDNO}};
    for (const Name& n : names)
        if (strcasecmp(s.c_str(), n.name) == 0 ||
            strcasecmp(s.c_str(), (std::string("ID") + n.name).c_str()) == 0)
            return n.id;
    long long v;
    return number(s, &v) ? static_cast<int>(v) : 0;
}

int done(bool ok, const char* what) {
    if (ok) return 0;
    std::fprintf(stderr, "mvctl: %s failed (error %u)\n", what, GetLastError());
    return 1;
}

int missing(const std::string& what) {
    std::fprintf(stderr, "mvctl: no control or window %s\n", what.c_str());
    return 1;
}

int tray(std::vector<std::string> args) {
    if (args.empty()) {
        for (const auto& t : automation::tray_icons())
            std::printf("0x%08x id %u icon %d callback 0x%x pid %u tip \"%s\"\n", t.hwnd, t.id,
                        t.icon_resource, t.callback_message, t.pid, t.tip.c_str());
        return 0;
    }
    if (args[0] != "click") return 2;
    args.erase(args.begin());
    automation::TrayClick how = automation::TrayClick::Left;
    if (!args.empty() && (args[0] == "left" || args[0] == "right" || args[0] == "double")) {
        how = args[0] == "right"    ? automation::TrayClick::Right
              : args[0] == "double" ? automation::TrayClick::Double
                                    : automation::TrayClick::Left;
        args.erase(args.begin());
    }
    auto icons = automation::tray_icons();
    HWND hwnd = 0;
    UINT id = 0;
    long long h, i;
    if (args.size() >= 2 && number(args[0], &h) && number(args[1], &i)) {
        hwnd = static_cast<HWND>(h);
        id = static_cast<UINT>(i);
    } else if (!icons.empty()) {
        hwnd = icons[0].hwnd;
        id = icons[0].id;
    } else {
        std::fprintf(stderr, "mvctl: the tray is empty\n");
        return 1;
    }
    return done(automation::click_tray(hwnd, id, how), "tray click");
}

}  // namespace

int cmd_ui(const std::vector<std::string>& all) {
    if (all.empty()) {
        std::fprintf(
            stderr,
            "usage: mvctl ui print | click <control> | type <control> <text> [--append] | "
            "pick <control> <index|text> [--double] | slide <control> <pos> | select <control> "
            "<path> | cell <control> <row> <column> | label <control> <row> <text> | menu "
            "[<window>] <id|cancel> | tray [click [left|right|double] [<hwnd> <id>]] | "
            "tray-available on|off | answer <button> [<box>] | boxes | box-policy "
            "wait|default|<button> | box-script <button>...|clear | debug-window | drawing "
            "<window> | move|press <window> <x> <y>\n");
        return 2;
    }
    std::string sub = all[0];
    std::vector<std::string> args(all.begin() + 1, all.end());
    UINT timeout = timeout_of(args);
    if (sub == "print") {
        std::fputs(automation::format(automation::snapshot(timeout)).c_str(), stdout);
        return 0;
    }
    if (sub == "click" && args.size() == 1) {
        HWND c = control_of(args[0]);
        return c ? done(automation::click(c, timeout), "click") : missing(args[0]);
    }
    if (sub == "type" && args.size() >= 2) {
        bool append = flag(args, "--append");
        HWND c = control_of(args[0]);
        return c ? done(automation::type(c, args[1], !append, timeout), "type") : missing(args[0]);
    }
    if (sub == "pick" && args.size() >= 2) {
        bool dbl = flag(args, "--double");
        HWND c = control_of(args[0]);
        if (!c) return missing(args[0]);
        long long index;
        if (!number(args[1], &index)) {
            automation::WindowState w;
            index = -1;
            if (automation::describe(GetParent(c), &w, timeout))
                for (const auto& ctl : w.controls)
                    if (ctl.hwnd == c)
                        for (std::size_t i = 0; i < ctl.items.size(); ++i)
                            if (ctl.items[i] == args[1]) index = static_cast<long long>(i);
        }
        return done(automation::pick(c, static_cast<int>(index), dbl, timeout), "pick");
    }
    if (sub == "slide" && args.size() == 2) {
        HWND c = control_of(args[0]);
        long long pos;
        if (!c) return missing(args[0]);
        if (!number(args[1], &pos)) return 2;
        return done(automation::slide(c, static_cast<int>(pos), timeout), "slide");
    }
    if ((sub == "move" || sub == "press") && args.size() == 3) {
        // The mouse over the window's client area, at client coordinates.
        HWND w = window_of(args[0]);
        long long x, y;
        if (!w) return missing(args[0]);
        if (!number(args[1], &x) || !number(args[2], &y)) return 2;
        const bool moved =
            sub == "move"
                ? automation::move_mouse(w, static_cast<int>(x), static_cast<int>(y), timeout)
                : automation::press_left(w, static_cast<int>(x), static_cast<int>(y), timeout);
        return done(moved, sub == "move" ? "mouse move" : "left press");
    }
    if (sub == "select" && args.size() == 2) {
        HWND c = control_of(args[0]);
        if (!c) return missing(args[0]);
        return done(automation::select_item(c, args[1], timeout), "select");
    }
    if (sub == "cell" && args.size() == 3) {
        HWND c = control_of(args[0]);
        long long row, column;
        if (!c) return missing(args[0]);
        if (!number(args[1], &row) || !number(args[2], &column)) return 2;
        return done(
            automation::click_cell(c, static_cast<int>(row), static_cast<int>(column), timeout),
            "cell click");
    }
    if (sub == "label" && args.size() == 3) {
        HWND c = control_of(args[0]);
        long long row;
        if (!c) return missing(args[0]);
        if (!number(args[1], &row)) return 2;
        return done(automation::edit_label(c, static_cast<int>(row), args[2], timeout),
                    "label edit");
    }
    if (sub == "menu" && !args.empty()) {
        HWND owner = 0;
        if (args.size() >= 2) {
            owner = window_of(args[0]);
            if (!owner) return missing(args[0]);
            args.erase(args.begin());
        } else {
            auto open = automation::open_menus(timeout);
            if (open.empty()) {
                std::fprintf(stderr, "mvctl: no popup menu is open\n");
                return 1;
            }
            owner = open.front();
        }
        if (args[0] == "cancel") return done(automation::cancel_menu(owner, timeout), "cancel");
        long long id;
        if (!number(args[0], &id)) return 2;
        return done(automation::pick_menu_item(owner, static_cast<UINT>(id), timeout), "menu pick");
    }
    if (sub == "tray") return tray(args);
    if (sub == "drawing" && args.size() == 1) {
        HWND w = control_of(args[0]);
        if (!w) return missing(args[0]);
        mv::ui::Drawing d;
        if (!automation::read_drawing(w, &d, timeout)) {
            std::fprintf(stderr, "mvctl: nothing was drawn into %s\n", args[0].c_str());
            return 1;
        }
        std::fputs(mv::ui::format_drawing(d).c_str(), stdout);
        return 0;
    }
    if (sub == "tray-available" && args.size() == 1) {
        automation::set_tray_available(args[0] == "on");
        return 0;
    }
    if (sub == "answer" && !args.empty()) {
        int id = button_of(args[0]);
        HWND box = args.size() > 1 ? window_of(args[1]) : automation::find_message_box("", timeout);
        if (!box) {
            std::fprintf(stderr, "mvctl: no message box is open\n");
            return 1;
        }
        return done(automation::answer_message_box(box, id, timeout), "answer");
    }
    if (sub == "boxes") {
        automation::Snapshot s;
        s.message_boxes = automation::message_boxes();
        std::string text = automation::format(s);
        std::fputs(text.substr(text.find("message boxes:")).c_str(), stdout);
        return 0;
    }
    if (sub == "box-policy" && args.size() == 1) {
        if (args[0] == "wait")
            automation::set_message_box_policy(mv::ui::session::BoxPolicy::Wait);
        else if (args[0] == "default")
            automation::set_message_box_policy(mv::ui::session::BoxPolicy::DefaultButton);
        else if (int id = button_of(args[0]))
            automation::set_message_box_policy(mv::ui::session::BoxPolicy::Fixed, id);
        else
            return 2;
        return 0;
    }
    if (sub == "box-script" && !args.empty()) {
        if (args[0] == "clear") {
            mv::ui::session::clear_box_answers();
            return 0;
        }
        for (const std::string& a : args) {
            int id = button_of(a);
            if (!id) return 2;
            automation::push_message_box_answer(id);
        }
        return 0;
    }
    if (sub == "debug-window") return mv::ui::run_debug_window();
    std::fprintf(stderr, "mvctl: unknown or incomplete ui command %s\n", sub.c_str());
    return 2;
}

}  // namespace mv::tools
