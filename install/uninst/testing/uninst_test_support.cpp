/*
 * Sets up files and registry values for the uninstaller's tests, reads them back, and plays the
 * user in its dialogs. The box helpers build on each other: next_box waits for a box and checks
 * its text, reply presses a button and waits for the box to close, and answer does both. Failures
 * are recorded through gtest inside the helpers; an ASSERT leaves just the helper, so the calling
 * test runs on.
 */
#include "install/uninst/testing/uninst_test_support.h"

#include <gtest/gtest.h>

#include "platform/core/file_attributes.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"

namespace mv::uninst::testing {

namespace automation = mv::ui::automation;

// Must equal the caption that show_message uses, because next_box finds the boxes by it.
constexpr const char* kCaption = "Mervanto Uninstall:";

void put(const std::string& path, const std::string& text) {
    // CREATE_ALWAYS empties an existing file, so no old text is left behind a shorter new one.
    HANDLE h = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD done = 0;
    if (!text.empty()) WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    CloseHandle(h);
}

bool exists(const std::string& path) {
    return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string system_file(const std::string& name) {
    return mv::platform::system_directory() + "\\" + name;
}

namespace {

void set_value(HKEY root, const std::string& key_path, const std::string& name, DWORD type,
               const void* data, DWORD size) {
    HKEY key = 0;
    // Creates the key when it is missing, so a test need not build the path first.
    ASSERT_EQ(RegCreateKey(root, key_path.c_str(), &key), ERROR_SUCCESS) << key_path;
    ASSERT_EQ(RegSetValueEx(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

}  // namespace

void set_string(HKEY root, const std::string& key_path, const std::string& name,
                const std::string& text) {
    // The size includes the closing NUL, as REG_SZ data should.
    set_value(root, key_path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

void set_dword(HKEY root, const std::string& key_path, const std::string& name, DWORD value) {
    set_value(root, key_path, name, REG_DWORD, &value, sizeof value);
}

bool key_exists(HKEY root, const std::string& key_path) {
    HKEY key = 0;
    if (RegOpenKeyEx(root, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Without `dword` no data is asked for, so a value of any type or size counts. With it, data
// longer than 4 bytes gives false. `*dword` becomes 0 when the value is missing, but is left
// unchanged when the key cannot be opened.
bool value_exists(HKEY root, const std::string& key_path, const std::string& name, DWORD* dword) {
    HKEY key = 0;
    if (RegOpenKeyEx(root, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD v = 0, size = sizeof v;
    const LONG rc =
        RegQueryValueEx(key, name.c_str(), nullptr, nullptr,
                        dword ? reinterpret_cast<BYTE*>(&v) : nullptr, dword ? &size : nullptr);
    RegCloseKey(key);
    if (dword) *dword = v;
    return rc == ERROR_SUCCESS;
}

HWND next_box(const std::string& text) {
    HWND box = 0;
    // The lambda also stores the handle, so `box` is set once the wait succeeds. On a timeout the
    // failure is recorded and 0 is returned below.
    EXPECT_TRUE(mv::testing::wait_until(
        [&] { return (box = automation::find_message_box(kCaption, 100)) != 0; }, kGuardMs))
        << "no box saying " << text;
    automation::WindowState state;
    if (!box || !automation::describe(box, &state)) return 0;
    std::string shown;
    for (const auto& c : state.controls)
        if (c.id == kMessageBoxTextId) shown = c.text;
    // A wrong text is recorded as a failure, but the box is still returned so that the caller can
    // close it.
    EXPECT_NE(shown.find(text), std::string::npos) << shown;
    return box;
}

void reply(HWND box, int id) {
    ASSERT_NE(box, 0u);
    ASSERT_TRUE(automation::answer_message_box(box, id));
    // Without this wait, a following next_box could find the same box again, as all share one
    // caption.
    ASSERT_TRUE(mv::testing::wait_until([&] { return !IsWindow(box); }, kGuardMs));
}

void answer(const std::string& text, int id) {
    reply(next_box(text), id);
}

// `found` stays false when the dialog cannot be read or has no such control, so check it before
// trusting the other fields. A box in the indeterminate state is not ticked.
BoxState control_state(HWND dialog, int id) {
    BoxState out;
    automation::WindowState state;
    if (!automation::describe(dialog, &state)) return out;
    for (const auto& c : state.controls)
        if (c.id == id) {
            out.found = true;
            out.ticked = c.check == BST_CHECKED;
            out.enabled = c.enabled;
            out.visible = c.visible;
        }
    return out;
}

void click(HWND dialog, int id) {
    ASSERT_TRUE(automation::click(automation::find_control(dialog, id))) << id;
}

}  // namespace mv::uninst::testing
