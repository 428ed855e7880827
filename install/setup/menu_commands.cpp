/*
 * Sorts a menu line's command by its text and carries it out. The kind found by classify_command
 * goes with the unchanged text to run_command, which shows a message box or has command_line_of
 * build the line that RunProgram starts. Exit and page commands are named here but carried out by
 * the menu window. The path helpers at the end let that window find page files beside the running
 * program.
 */
#include "install/setup/menu_commands.h"

#include <cctype>
#include <cstring>

#include "common/process_start.h"
#include "platform/core/win_errors.h"
#include "platform/loader/library.h"
#include "platform/loader/process.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"

namespace mv::setup {
namespace {

// Upper-cases the text but not the suffix, so the suffix must be given in capitals or it can never
// match.
bool ends_with(const std::string& s, const char* suffix) {
    const std::size_t n = std::char_traits<char>::length(suffix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    return true;
}

// Has the same rule as ends_with: the prefix must be in capitals.
bool begins_with(const std::string& s, const char* prefix) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

constexpr char kMessagePrefix[] = "MSGBOX:";

}  // namespace

// The order of the tests decides. "MSGBOX:see manual.pdf" is a message because the prefix is
// tested before the endings, and "Exit.exe" is a command line because Exit needs exactly four
// characters.
CommandKind classify_command(const std::string& command) {
    if (command.size() == 4 && begins_with(command, "EXIT")) return CommandKind::Exit;
    if (command.size() < 4) return CommandKind::Nothing;
    if (begins_with(command, kMessagePrefix)) return CommandKind::Message;
    if (ends_with(command, "PDF")) return CommandKind::Document;
    if (ends_with(command, "SKN") || ends_with(command, "INI")) return CommandKind::Page;
    if (ends_with(command, "TXT")) return CommandKind::Text;
    return CommandKind::CommandLine;
}

DWORD RunProgram(const std::string& command_line, int show, bool interactive_desktop, bool wait) {
    return win32::start_command_line(
        command_line, show, interactive_desktop,
        wait ? win32::StartWait::UntilEnded : win32::StartWait::NoWait);
}

// Falls back to kDefaultReader if the key is absent, or if its default value is empty, not REG_SZ
// or too long for the buffer.
std::string pdf_reader() {
    HKEY key = 0;
    std::string reader = kDefaultReader;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kReaderKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return reader;
    // One byte is held back from the query, so the array still ends in a zero when the stored
    // string has no terminator; strnlen then stops at the size reported.
    char value[261] = {};
    DWORD type = 0, size = sizeof value - 1;
    if (RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ && value[0])
        reader.assign(value, strnlen(value, size));
    RegCloseKey(key);
    return reader;
}

std::string command_line_of(CommandKind kind, const std::string& command) {
    switch (kind) {
        case CommandKind::Document:
            return platform::build_command_line(pdf_reader(), {command});
        case CommandKind::Text:
            return platform::build_command_line(kNotepad, {command});
        default:
            return command;
    }
}

void run_command(HWND owner, CommandKind kind, const std::string& command) {
    switch (kind) {
        case CommandKind::Message:
            // sizeof counts the terminating zero, so 7 characters are dropped: "MSGBOX:hello"
            // shows "hello". The Message kind guarantees that the text is at least that long.
            MessageBox(owner, command.substr(sizeof kMessagePrefix - 1).c_str(), kCaption,
                       MB_OK | MB_ICONINFORMATION | MB_TOPMOST | MB_SETFOREGROUND);
            return;
        case CommandKind::Document:
        case CommandKind::Text:
        case CommandKind::CommandLine:
            // Does not wait, so the menu goes on handling input while the program runs.
            RunProgram(command_line_of(kind, command), SW_SHOWNORMAL, false, false);
            return;
        default:
            return;
    }
}

std::string program_folder() {
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileName(0, path, sizeof path);
    // A count equal to the buffer size means that the path was cut off; it is treated like a
    // failure and gives an empty folder.
    std::string folder(path, n < sizeof path ? n : 0);
    const std::size_t slash = folder.find_last_of('\\');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

std::string beside_program(const std::string& name) {
    return program_folder() + "\\" + name;
}

}  // namespace mv::setup
