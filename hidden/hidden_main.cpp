// PvHide32: the hidden background application that owns the device and
// serves every client.
#include "hidden/app/command_line_verbs.h"
#include "hidden/app/startup.h"

int main(int argc, char** argv) {
    return mv::hidden::run_hidden_application(mv::hidden::join_command_line(argc, argv));
}
