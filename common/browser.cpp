/*
 * Finds the registered web browser and starts it with a help page. The registry's open command for
 * http is read afresh on each call, and browser_program cuts the program's path out of it. Both
 * the text for the log and the real start build on that path, so the registered arguments are
 * dropped in both.
 */
#include "common/browser.h"

#include <vector>

#include "common/process_start.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"

namespace mv::win32 {
namespace {

constexpr DWORD kCommandMax = 1024;

std::string http_open_command() {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return {};
    std::vector<char> buffer(kCommandMax + 1, '\0');
    DWORD type = 0;
    DWORD bytes = kCommandMax;
    const LONG rc = RegQueryValueEx(key, nullptr, nullptr, &type,
                                    reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    // The buffer is one byte longer than the size offered to the query, so the zero fits even
    // behind a value that fills all 1024 bytes.
    buffer[bytes < kCommandMax ? bytes : kCommandMax] = '\0';
    return std::string(buffer.data());
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string browser_program() {
    std::string command = http_open_command();
    std::size_t start = !command.empty() && command.front() == '"' ? 1 : 0;
    // For "C:\a.exe" -x in quotes, start is 1 and the dot is at 5, so 5 + 4 - 1 = 8 characters are
    // taken. A text shorter than four characters never enters the loop.
    for (std::size_t i = start; i + 4 <= command.size(); ++i) {
        if (command[i] == '.' && lower(command[i + 1]) == 'e' && lower(command[i + 2]) == 'x' &&
            lower(command[i + 3]) == 'e')
            return command.substr(start, i + 4 - start);
    }
    return {};
}

std::string browser_command() {
    const std::string program = browser_program();
    return program.empty() ? std::string() : "\"" + program + "\" ";
}

std::string help_command_line(const std::string& page) {
    return browser_command() + " " + page;
}

DWORD open_help_page(const std::string& page) {
    const std::string program = browser_program();
    if (program.empty() || page.empty()) {
        // A failed start gives 0 as well, so the last error is set here to tell the reason.
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return start_process(program, {page}, SW_SHOWNORMAL, false, StartWait::NoWait);
}

const char* help_page_value(bool pstn_line_usable) {
    return pstn_line_usable ? "Desktop Main Help URL" : "PCMCIA Main Help URL";
}

}  // namespace mv::win32
