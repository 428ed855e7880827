// Starting, opening, ending and querying processes.
#include "platform/loader/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// This C library's header does not declare its functions extern "C" itself.
extern "C" {
#include <sys/pidfd.h>
}

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/apc_queue.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/process_identity.h"
#include "platform/loader/loader_internal.h"
#include "platform/loader/process_objects.h"
#include "platform/paths/open_files.h"
#include "platform/paths/win_paths.h"

extern char** environ;

namespace mv::platform {
namespace {

// GetCurrentProcess()'s pseudo handle.
constexpr HANDLE kCurrentProcess = 0xFFFFFFFFu;

// Lets a BOOL function set the last error and return in one statement.
BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The lock keeps pidfd steady between the test and the signal; a negative pidfd means there is
// nothing to signal.
void kill_record(ProcessRecord& record) {
    std::lock_guard lock(record.mutex);
    if (record.pidfd >= 0) pidfd_send_signal(record.pidfd, SIGKILL, nullptr, 0);
}

// A failed call gives 0 and a path too long for the buffer gives a larger number; both fall back
// to the drive's root, so callers get a usable folder.
std::string current_directory_text() {
    char buf[MAX_PATH];
    DWORD n = GetCurrentDirectory(sizeof buf, buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string("C:\\");
}

// Turns the errors of starting a program into those a Windows caller expects; E2BIG means that the
// arguments and environment together are too large.
DWORD spawn_error(int err) {
    switch (err) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOEXEC:
        case ELIBBAD:
            return ERROR_BAD_EXE_FORMAT;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case E2BIG:
            return ERROR_INVALID_PARAMETER;
        default:
            return win32_error_from_errno(err);
    }
}

// The file part with ".exe" added when it has no extension.
std::string with_exe(std::string_view name) {
    // Only the file part is looked at, so a dot in a folder does not count: "C:\a.b\tool" becomes
    // "C:\a.b\tool.exe", while "tool." stays as it is.
    std::string out(name);
    if (file_name_part(name).find('.') == std::string_view::npos) out += ".exe";
    return out;
}

// Finds the program to start; its Windows path and host path.
bool find_program(LPCSTR application_name, const std::string& first_word, FoundFile* found) {
    if (application_name) {
        // Used as given: relative to the current directory, no search.
        std::string name = application_name;
        // The prefix makes a bare name a path, so find_file resolves it against the current
        // directory and never touches the null folder list.
        if (name.find_first_of("\\/:") == std::string::npos) name = ".\\" + name;
        return find_file(name, nullptr, 0, found);
    }
    std::string name = with_exe(first_word);
    // The order decides which program wins when several folders hold the same name.
    const std::string folders[] = {program_windows_folder(), current_directory_text(),
                                   system_directory(), windows_directory()};
    return find_file(name, folders, 4, found);
}

// The '=' must follow the name directly, so a variable whose name merely begins with one of these
// is still passed on.
bool is_our_variable(const char* entry) {
    for (const char* name : {"MERVANTO_ROOT", kProgramVariable, kCommandLineVariable,
                             kCurrentDirectoryVariable, kShowVariable,
                             kInheritedHandlesVariable}) {
        size_t len = std::strlen(name);
        if (std::strncmp(entry, name, len) == 0 && entry[len] == '=') return true;
    }
    return false;
}

// The starter's own values are dropped before the child's are added. This matters most for the two
// optional ones: without it, a child started with no show command or no inherited handles would
// get those meant for its parent.
std::vector<std::string> child_environment(const FoundFile& program, const std::string& line,
                                           const std::string& cwd, const STARTUPINFO* si,
                                           const std::string& inherited) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (!is_our_variable(*e)) env.emplace_back(*e);
    env.push_back(std::string("MERVANTO_ROOT=") + session_root());
    env.push_back(std::string(kProgramVariable) + "=" + program.windows);
    env.push_back(std::string(kCommandLineVariable) + "=" + line);
    env.push_back(std::string(kCurrentDirectoryVariable) + "=" + cwd);
    if (si && (si->dwFlags & STARTF_USESHOWWINDOW))
        env.push_back(std::string(kShowVariable) + "=" + std::to_string(si->wShowWindow));
    if (!inherited.empty())
        env.push_back(std::string(kInheritedHandlesVariable) + "=" + inherited);
    return env;
}

// The pointers lead into the strings themselves, so the vector must outlive the result and stay
// unchanged. The closing null is the end mark that posix_spawn needs.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts `host_program`; the child's pid, or -1 with errno-style error.
int spawn(const std::string& host_program, std::vector<std::string>& argv,
          std::vector<std::string>& env, const std::string& host_cwd, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The change of folder takes place in the child, so the starter's other threads keep their
    // working directory.
    posix_spawn_file_actions_addchdir_np(&actions, host_cwd.c_str());
    // The child starts with no blocked signals and default handlers, whatever
    // the starting thread had.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Without these flags the mask and the default handlers set above would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    auto args = pointers(argv);
    auto envp = pointers(env);
    // The error number is the return value itself, with 0 for success; the caller must not look at
    // errno.
    int rc = posix_spawn(pid, host_program.c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Sets the last error itself, so callers just return. It knows only real handles: the pseudo
// handle of the current process has to be handled before this is called.
std::shared_ptr<ProcessRecord> record_of(HANDLE handle) {
    auto object = handle_lookup_as<ProcessHandleObject>(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object->record();
}

// Takes the owner of the process's /proc folder as its user; root may open any process. A pid
// without such a folder is reported as a bad parameter, another user's process as access denied.
bool same_user_process(pid_t pid, DWORD* error) {
    struct stat st {};
    if (stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (st.st_uid != getuid() && getuid() != 0) {
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    return true;
}

// A handle the starter passes on: its object and how the child makes its own.
struct Passed {
    std::shared_ptr<KernelObject> object;
    InheritedHandle handle;
};

// Each object describes itself by a kind and a data text, and one that declines is left out. The
// result holds references, so the objects live until they are told whether the child started.
std::vector<Passed> prepare_passed_handles() {
    std::vector<Passed> out;
    for (auto& [h, object] : inheritable_handles()) {
        Passed p{object, {h, {}, {}}};
        if (object->prepare_inheritance(&p.handle.kind, &p.handle.data)) out.push_back(std::move(p));
    }
    return out;
}

std::string real_path_of(const std::string& host) {
    char buf[PATH_MAX];
    return realpath(host.c_str(), buf) ? std::string(buf) : host;
}

// A process handle a starter passed to this process: the same process, or,
// when it has ended meanwhile, a handle that is signalled at once.
std::shared_ptr<KernelObject> adopt_process(const std::string& data) {
    unsigned long pid = 0;
    unsigned long long start = 0;
    // Reads the text that prepare_inheritance writes, the pid and the start time, as in "1234
    // 567890". Anything else gives no object.
    if (std::sscanf(data.c_str(), "%lu %llu", &pid, &start) != 2 || pid == 0) return nullptr;
    auto record = std::make_shared<ProcessRecord>();
    record->pid = static_cast<pid_t>(pid);
    record->start_time = start;
    // A process may be handed a handle to itself; it needs no pidfd and no watching.
    if (record->pid == getpid()) {
        record->self = true;
        return std::make_shared<ProcessHandleObject>(record);
    }
    DWORD error = 0;
    // A pid alone may have passed to a new process since the text was written, so the start time
    // must match too. It is compared again once the pidfd is open, because the process could have
    // ended and its pid been reused between the first check and the opening.
    int fd = process_alive(static_cast<DWORD>(pid), start) ? pidfd_open(record->pid, 0) : -1;
    if (fd >= 0 && (!process_alive(static_cast<DWORD>(pid), start) ||
                    !same_user_process(record->pid, &error))) {
        close(fd);
        fd = -1;
    }
    // The comma stores fd in the record before reaper_watch is given it. If fd is negative, the
    // watch is not tried at all.
    if (fd < 0 || (record->pidfd = fd, !reaper_watch(record))) {
        if (fd >= 0) close(fd);
        record->pidfd = -1;
        record->ended.store(true, std::memory_order_release);
    }
    return std::make_shared<ProcessHandleObject>(record);
}

// The variable exists only for its initialiser, which registers the adopter at program start. The
// kind "process" must stay the same as in prepare_inheritance, or the child could not match the
// handle to this function.
const bool g_process_adopter = [] {
    add_handle_adopter("process", adopt_process);
    return true;
}();

}  // namespace

// The start time goes along with the pid so that adopt_process can tell this process from a later
// one with the same number.
bool ProcessHandleObject::prepare_inheritance(std::string* kind, std::string* data) {
    *kind = "process";
    *data = std::to_string(record_->pid) + " " + std::to_string(record_->start_time);
    return true;
}

}  // namespace mv::platform

using namespace mv::platform;

// Everything that can be refused beforehand is checked before the spawn, so those failures leave
// no child behind; a failure after it kills the child. The security attributes and creation flags
// have no effect here.
BOOL CreateProcess(LPCSTR application_name, LPSTR command_line, LPSECURITY_ATTRIBUTES,
                   LPSECURITY_ATTRIBUTES, BOOL inherit_handles, DWORD, LPVOID environment,
                   LPCSTR current_directory,
                   LPSTARTUPINFO startup_info, LPPROCESS_INFORMATION info) {
    // A caller's own environment block is refused rather than ignored; children get the starter's
    // environment.
    if (!info || environment || (!application_name && !command_line))
        return fail(ERROR_INVALID_PARAMETER);
    std::string line = command_line ? command_line : "";
    std::vector<std::string> argv = split_command_line(line);
    if (!application_name && argv.empty()) return fail(ERROR_INVALID_PARAMETER);
    // With only an application name given, the command line is built from it, so that argv[0]
    // exists and the child is told a command line.
    if (argv.empty()) {
        line = build_command_line(application_name, {});
        argv.push_back(application_name);
    }

    FoundFile program;
    if (!find_program(application_name, argv[0], &program)) return FALSE;

    std::string cwd = current_directory_text();
    // A relative folder is completed here, so the child is told a full Windows path.
    if (current_directory && !full_windows_path(current_directory, &cwd))
        return fail(ERROR_DIRECTORY);
    std::string host_cwd;
    if (!to_host_path(cwd, &host_cwd)) return fail(ERROR_DIRECTORY);
    struct stat st {};
    if (stat(host_cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // A folder the caller asked for must exist; only the inherited one may be replaced.
        if (current_directory) return fail(ERROR_DIRECTORY);
        host_cwd = drive_c_host_path();  // the starter's own folder has gone
    }

    std::vector<Passed> passed;
    std::string inherited;
    // Handles are prepared before the spawn because their description travels in the child's
    // environment, which is fixed from then on.
    if (inherit_handles) {
        passed = prepare_passed_handles();
        std::vector<InheritedHandle> list;
        for (const Passed& p : passed) list.push_back(p.handle);
        if (!list.empty()) inherited = inherited_handles_text(real_path_of(program.host), list);
    }
    std::vector<std::string> env = child_environment(program, line, cwd, startup_info, inherited);
    pid_t pid = 0;
    if (int rc = spawn(program.host, argv, env, host_cwd, &pid); rc != 0) {
        // Each prepared object is told that no child came of it, with the same data it gave out,
        // so it can undo its preparation.
        for (const Passed& p : passed) p.object->inheritance_failed(p.handle.data);
        return fail(spawn_error(rc));
    }

    auto record = std::make_shared<ProcessRecord>();
    record->pid = pid;
    // Pid and start time together identify the process; the pid alone may be reused later.
    record->start_time = process_start_time(static_cast<DWORD>(pid));
    for (const Passed& p : passed)
        p.object->inherited_by(p.handle.data, static_cast<DWORD>(pid), record->start_time);
    // The program's file is in use while it runs.
    open_files::add_image(program.host, static_cast<DWORD>(pid), record->start_time);
    record->child = true;
    // An ended child keeps its pid until it is waited for, so even a program that finishes at once
    // can still be opened here.
    record->pidfd = pidfd_open(pid, 0);
    if (record->pidfd < 0 || !reaper_watch(record)) {
        // Nothing could watch it: it is not left running unseen.
        DWORD error = record->pidfd < 0 ? win32_error_from_errno(errno) : ERROR_NOT_ENOUGH_MEMORY;
        if (record->pidfd >= 0) close(record->pidfd);
        // The pid still belongs to the child, as nothing has waited for it yet. The waitpid after
        // it removes the ended process, which has no reaper to do so.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return fail(error);
    }
    // Both handles share one record, so they see the same end of the process.
    HANDLE process = handle_insert(std::make_shared<ProcessHandleObject>(record));
    HANDLE thread = handle_insert(std::make_shared<ThreadHandleObject>(record));
    if (!process || !thread) {
        // The handle table is full: the child is not left running unseen.
        kill_record(*record);
        if (process) CloseHandle(process);
        if (thread) CloseHandle(thread);
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    // The caller's structure is filled only on success; a failed call leaves it as it was.
    info->hProcess = process;
    info->hThread = thread;
    info->dwProcessId = static_cast<DWORD>(pid);
    info->dwThreadId = static_cast<DWORD>(pid);  // the main thread's id is the process id
    return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL inherit, DWORD process_id) {
    pid_t pid = static_cast<pid_t>(process_id);
    // Ids above 0x7FFFFFFF turn negative in the cast, 0xFFFFFFFF becoming -1, and are refused
    // along with 0.
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::shared_ptr<ProcessRecord> record;
    // The own process gets a record marked `self` and no pidfd, which TerminateProcess relies on
    // to exit directly.
    if (pid == getpid()) {
        record = std::make_shared<ProcessRecord>();
        record->pid = pid;
        record->start_time = own_start_time();
        record->self = true;
    } else if (!(record = find_live_child(pid))) {
        // Reached only for a process that is not a live child of this one; a child's existing
        // record is shared instead, so it is not watched twice.
        DWORD error = 0;
        if (!same_user_process(pid, &error)) {
            SetLastError(error);
            return 0;
        }
        int fd = pidfd_open(pid, 0);
        if (fd < 0) {
            // ESRCH means that the process ended after the check above, and it gets the same error
            // as a pid that never existed.
            SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : win32_error_from_errno(errno));
            return 0;
        }
        // Checked again with the pidfd held: the pid cannot be reused now.
        if (!same_user_process(pid, &error)) {
            close(fd);
            SetLastError(error);
            return 0;
        }
        record = std::make_shared<ProcessRecord>();
        record->pid = pid;
        record->start_time = process_start_time(static_cast<DWORD>(pid));
        record->pidfd = fd;
        if (!reaper_watch(record)) {
            close(fd);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
    }
    HANDLE h = handle_insert(std::make_shared<ProcessHandleObject>(record));
    if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    // A handle is inheritable only on request, and only once it is in the table.
    if (h && inherit) handle_set_inheritable(h, true);
    return h;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
    if (!exit_code) return fail(ERROR_INVALID_PARAMETER);
    if (process == kCurrentProcess) {
        *exit_code = STILL_ACTIVE;
        return TRUE;
    }
    auto record = record_of(process);
    if (!record) return FALSE;
    // `ended` is tested before anything else is read: until it is set, there is no exit code to
    // give.
    if (!record->ended.load(std::memory_order_acquire)) {
        *exit_code = STILL_ACTIVE;
        return TRUE;
    }
    // The end of a process can be known without its code, for example when an adopted process had
    // already gone; the call then fails rather than inventing one.
    if (!record->code_known.load(std::memory_order_acquire)) return fail(ERROR_NOT_SUPPORTED);
    *exit_code = record->exit_code;
    return TRUE;
}

// Ending the own process this way runs no DllMain, in contrast to ExitProcess.
BOOL TerminateProcess(HANDLE process, UINT exit_code) {
    if (process == kCurrentProcess) {
        open_files::end_process_uses();
        // _exit does not flush the C streams, so buffered output would be lost without this.
        std::fflush(nullptr);
        // Linux keeps eight bits of an exit code, so 256 arrives as 0 and 259 as 3.
        _exit(static_cast<int>(exit_code & 0xFF));
    }
    auto record = record_of(process);
    if (!record) return FALSE;
    // A real handle can also lead to the running process, through OpenProcess or inheritance.
    if (record->self) {
        open_files::end_process_uses();
        std::fflush(nullptr);
        _exit(static_cast<int>(exit_code & 0xFF));
    }
    // Held through the signal, so that the test of pidfd, the stored code and the kill belong
    // together.
    std::lock_guard lock(record->mutex);
    if (record->pidfd < 0 || record->ended.load()) return fail(ERROR_ACCESS_DENIED);
    // SIGKILL carries no exit code, so the requested one is kept in the record. The first request
    // wins: after calls with 5 and then 9 it stays 5. The code is written before the flag, whose
    // release order lets a reader that sees the flag see the code too.
    if (!record->terminate_requested.load()) {
        record->terminate_code = exit_code;
        record->terminate_requested.store(true, std::memory_order_release);
    }
    if (pidfd_send_signal(record->pidfd, SIGKILL, nullptr, 0) != 0) {
        // The process has ended but the record does not say so yet; the answer is the same as for
        // one already marked as ended.
        if (errno == ESRCH) return fail(ERROR_ACCESS_DENIED);
        return fail(win32_error_from_errno(errno));
    }
    return TRUE;
}

// The order matters: the libraries' DllMain functions run first, while files are still in use and
// streams open, so what they write is flushed before _exit, which runs no exit handlers or static
// destructors.
void ExitProcess(UINT exit_code) {
    detach_libraries_at_exit();
    open_files::end_process_uses();
    std::fflush(nullptr);
    _exit(static_cast<int>(exit_code & 0xFF));
}
