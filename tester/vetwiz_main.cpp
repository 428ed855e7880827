// Vetwiz: the device test wizard.
#include "platform/loader/library.h"
#include "tester/wizard_dialog.h"

int main() {
    return mv::vetwiz::run_wizard(GetModuleHandle(nullptr));
}
