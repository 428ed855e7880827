// setup: the CD autorun menu. No command-line argument is used.
#include "install/setup/setup_app.h"
#include "platform/loader/library.h"

int main() {
    return mv::setup::run_setup(GetModuleHandle(nullptr));
}
