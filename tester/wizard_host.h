// What the test wizard's stage machine drives: the phone control hosted in
// the dialog, the user's answers, the files and the settings. The dialog
// program implements it on the real control and registry; tests implement it
// with a recording fake.
#pragma once

#include <optional>
#include <string>

#include "platform/core/win_types.h"

namespace mv::vetwiz {

class WizardHost {
  public:
    virtual ~WizardHost() = default;

    // ---- The phone control (results of the control are not checked) ----
    virtual void open() = 0;
    virtual void close() = 0;
    virtual long is_open() = 0;
    virtual long is_device_open() = 0;  // another client has the device
    virtual long version() = 0;
    virtual long query(long code) = 0;
    virtual void command(long code, long data) = 0;
    virtual void record(const std::string& file) = 0;  // format 0, no time limit
    virtual void stop_recording() = 0;
    virtual void play(const std::string& file) = 0;  // no loops
    virtual void stop_playing() = 0;
    virtual void call(const std::string& number) = 0;
    virtual void hang_up() = 0;

    // ---- Waits on the dialog's thread (no messages are pumped) ----
    virtual void delay(DWORD milliseconds) = 0;
    // Waits at most 300 ms for the done event; `signal_done` ends it early.
    virtual void wait_for_done() = 0;
    virtual void signal_done() = 0;

    // ---- The user and the dialog ----
    // "Warning - If you are in a call it will be disconnected !..." with Yes
    // and No; true for Yes.
    virtual bool ask_drop_call() = 0;
    // The save-file dialog for the log; nothing when cancelled.
    virtual std::optional<std::string> ask_log_path() = 0;
    virtual void show_error(const std::string& text) = 0;
    virtual void end_dialog() = 0;

    // ---- Files ----
    virtual void play_on_pc(const std::string& file) = 0;  // asynchronous
    virtual bool write_file(const std::string& path, const std::string& bytes) = 0;
    virtual void delete_file(const std::string& path) = 0;

    // ---- Settings (per user; defaults when unreadable, failed writes ignored) ----
    virtual DWORD read_number(const char* value, DWORD default_value) = 0;
    virtual void write_number(const char* value, DWORD data) = 0;
    virtual std::string read_text(const char* value, const std::string& default_value) = 0;
    virtual void write_text(const char* value, const std::string& text) = 0;
    // The firmware build cached by the hidden application ("Device Build").
    virtual DWORD device_build() = 0;
};

}  // namespace mv::vetwiz
