// The commands of the menu lines and the program launcher.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::setup {

inline constexpr char kCaption[] = "Kadrix Communications Ltd. - Mervanto Setup CD";
inline constexpr char kReaderKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\acrord32.exe";
inline constexpr char kDefaultReader[] = "acrord32.exe";
inline constexpr char kNotepad[] = "notepad.exe";
inline constexpr char kPreparationProgram[] = "USB-PnP\\Quellar.exe";

enum class CommandKind {
    Nothing,      // shorter than 4 characters
    Exit,         // "Exit", any case
    Message,      // "MSGBOX:" and the text, any case
    Document,     // ends in "PDF"
    Page,         // ends in "SKN" or "INI"
    Text,         // ends in "TXT"
    CommandLine,  // anything else
};
CommandKind classify_command(const std::string& command);

// Starts a command line (split into the program and its arguments, never
// given to a shell): 32 when started, 0 when it could not be started or a
// start is under way already. With `wait` it returns when the program has
// ended.
DWORD RunProgram(const std::string& command_line, int show, bool interactive_desktop, bool wait);

// The PDF reader: the default value of the App Paths key, else
// "acrord32.exe".
std::string pdf_reader();

// The command line a command runs: the reader or notepad with the command as
// its one argument, or the command itself.
std::string command_line_of(CommandKind kind, const std::string& command);

// Runs a message, document, text or command-line command (a program that
// cannot start is ignored).
void run_command(HWND owner, CommandKind kind, const std::string& command);

// The folder of the running program (a Windows path without the final
// backslash) and a file in it.
std::string program_folder();
std::string beside_program(const std::string& name);

}  // namespace mv::setup
