/*
 * Turns the program path and its arguments into narrow text, hands them to the shared process
 * starter and maps its answer to 32 or 0. Nothing is started unless every text converts.
 */
#include "tsp/launch_program.h"

#include "common/os_class.h"
#include "common/process_start.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/window/window.h"
#include "tsp/text_conversion.h"

namespace mv::tsp {
namespace {

bool narrow_of(const WCHAR* text, std::string& out) {
    char buffer[kConversionLimit];
    if (!ToNarrow(buffer, text)) return false;
    out = buffer;
    return true;
}

}  // namespace

DWORD LaunchProgram(const WCHAR* program, const std::vector<std::u16string>& arguments,
                    int show_mode, bool on_interactive_desktop, bool wait) {
    std::string path;
    std::vector<std::string> args;
    // A null program counts as a failed conversion.
    bool converted = program && narrow_of(program, path);
    for (const auto& a : arguments) {
        std::string narrow;
        // After the first failure the rest are not converted; the empty strings pushed for them
        // are not used, as the test below returns.
        converted = converted && narrow_of(a.c_str(), narrow);
        args.push_back(std::move(narrow));
    }
    if (!converted) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool nt = win32::os_is_nt_family();
    const DWORD result =
        win32::start_process(path, args, nt ? SW_SHOW : show_mode, nt && on_interactive_desktop,
                             wait ? win32::StartWait::UntilEnded : win32::StartWait::NoWait);
    return result == win32::kStartSucceeded ? kLaunchSucceeded : 0;
}

}  // namespace mv::tsp
