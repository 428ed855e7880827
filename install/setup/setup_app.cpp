// The CD menu program: the start-up page read for its "Copy INF" flag, the
// preparation program run and waited for when it is set, then the menu.
#include "install/setup/setup_app.h"
#include "install/setup/menu_commands.h"
#include "install/setup/menu_page.h"
#include "install/setup/menu_window.h"
#include "platform/loader/library.h"
#include "platform/loader/process.h"
#include "platform/paths/win_paths.h"
#include "platform/window/window.h"

namespace mv::setup {

int run_setup(HINSTANCE instance) {
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileName(0, path, sizeof path);
    const std::string page_path = startup_page_path(std::string(path, n < sizeof path ? n : 0));
    MenuPage page;
    if (!page_path.empty() && LoadMenuPage(page_path, running_system(), &page) && page.copy_inf)
        RunProgram(platform::build_command_line(beside_program(kPreparationProgram), {}),
                   SW_SHOWNORMAL, false, true);
    run_menu_window(instance);
    return 0;
}

}  // namespace mv::setup
