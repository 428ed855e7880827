// PvFixWav: the wave and mixer driver entry repair. Only whether the command
// line is empty matters.
#include "install/pvfixwav/fixwav_app.h"
#include "platform/loader/library.h"

int main(int argc, char**) {
    return mv::fixwav::run_fixwav(GetModuleHandle(nullptr), argc <= 1);
}
