// What the user interface keeps for the whole session, in files under the
// session root ("ui/"), so that every process sees it: the tray icons (the
// shell's part of the tray), the message boxes shown with their answers, and
// how message boxes are answered when nobody is there to click.
//
// Every change is one read-modify-write under an exclusive lock of
// "ui/lock"; files are replaced atomically. Texts are stored escaped (\t \n
// \\), one record a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace mv::ui::session {

struct TrayRecord {
    HWND hwnd = 0;
    UINT id = 0;
    UINT flags = 0;  // NIF_ bits given so far
    UINT callback_message = 0;
    HICON icon = 0;
    int icon_resource = -1;
    DWORD pid = 0;
    std::string tip;
};

// False when an icon with that window and id exists (add) or does not
// (modify, remove), or when the tray is not there (add).
bool tray_add(const TrayRecord& r);
bool tray_modify(const TrayRecord& r, bool message, bool icon, bool tip);
bool tray_remove(HWND hwnd, UINT id);
// Icons of windows that have gone are dropped.
std::vector<TrayRecord> tray_list();
// Whether the shell's tray takes icons (a test switches it off to see a
// program retry).
bool tray_available();
void set_tray_available(bool available);

// How a message box is answered when no scripted answer waits.
enum class BoxPolicy {
    Wait,           // it stays open until answered through automation
    DefaultButton,  // at once, with its default button
    Fixed,          // at once, with `id` when the box has that button
};
struct BoxAnswerPolicy {
    BoxPolicy policy = BoxPolicy::Wait;
    int id = 0;
};
BoxAnswerPolicy box_policy();
void set_box_policy(const BoxAnswerPolicy& p);
// Scripted answers, taken one by one by the next boxes shown.
void push_box_answer(int id);
bool pop_box_answer(int* id);
void clear_box_answers();

struct BoxRecord {
    std::string id;  // "<pid>.<n>"
    DWORD pid = 0;
    UINT flags = 0;
    std::string caption;
    std::string text;
    int answer = 0;   // 0 while open
    std::string how;  // "user", "script" or "default"
};
std::string record_box_shown(UINT flags, const std::string& caption, const std::string& text);
void record_box_answer(const std::string& id, int answer, const std::string& how);
std::vector<BoxRecord> box_records();

// Text escaping of the stores.
std::string escape(const std::string& s);
std::string unescape(const std::string& s);

}  // namespace mv::ui::session
