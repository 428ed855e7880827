/*
 * Keeps tray icons, the message box log, scripted answers and the answer policy as small text
 * files that all processes of a session share. Records are tab-separated lines: writers escape
 * free text, and readers split on tabs first and unescape afterwards. Tray and script changes take
 * the lock, read the whole file, edit it in memory and write it back. The box log is only appended
 * to, so an answer is a second line that is joined to its box by id when the log is read. The
 * policy and the tray switch store their default as the absence of a file.
 */
#include "platform/ui/ui_session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>

#include "platform/core/session_files.h"
#include "platform/core/session_root.h"

namespace mv::ui::session {
namespace {

using platform::read_file;
using platform::session_path;
using platform::write_file_atomic;

// An exclusive lock of the session's UI stores, held for one change.
class StoreLock {
  public:
    // flock waits until the current holder lets go. The lock belongs to this one open of the file,
    // so a second StoreLock in the same thread would wait for itself: functions that hold one must
    // not call others that take it.
    StoreLock() {
        fd_ = platform::open_session_file(session_path("ui/lock"), O_RDWR | O_CREAT);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    // Closing the descriptor also gives up the lock, so every return path releases it.
    ~StoreLock() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor twice and drop the lock early.
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

  private:
    int fd_ = -1;
};

// Keeps empty fields, so a record with an empty last text still has its full number of fields:
// "a\t\t" gives "a", "" and "".
std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// A file that cannot be read counts as having no lines. Blank lines are skipped, and a last line
// without a newline still counts.
std::vector<std::string> lines_of(const std::string& path) {
    std::string all;
    std::vector<std::string> out;
    if (!read_file(path, all)) return out;
    std::string cur;
    for (char c : all) {
        if (c == '\n') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Base 0 takes decimal and 0x forms; text without digits gives 0.
unsigned long num(const std::string& s) {
    return std::strtoul(s.c_str(), nullptr, 0);
}

std::string tray_path() {
    return session_path("ui/tray");
}

std::vector<TrayRecord> read_tray() {
    std::vector<TrayRecord> out;
    for (const std::string& line : lines_of(tray_path())) {
        auto f = split(line, '\t');
        // The field count guards the indexing below; a line of any other shape is passed over.
        if (f.size() != 8) continue;
        TrayRecord r;
        r.hwnd = static_cast<HWND>(num(f[0]));
        r.id = static_cast<UINT>(num(f[1]));
        r.flags = static_cast<UINT>(num(f[2]));
        r.callback_message = static_cast<UINT>(num(f[3]));
        r.icon = static_cast<HICON>(num(f[4]));
        // Parsed as signed because -1 is the record's initial value.
        r.icon_resource = static_cast<int>(std::strtol(f[5].c_str(), nullptr, 10));
        r.pid = static_cast<DWORD>(num(f[6]));
        r.tip = unescape(f[7]);
        out.push_back(std::move(r));
    }
    return out;
}

// The order of the fields is the one read_tray expects. Only the tip is free text, so only it is
// escaped.
void write_tray(const std::vector<TrayRecord>& all) {
    std::ostringstream o;
    for (const TrayRecord& r : all)
        o << r.hwnd << '\t' << r.id << '\t' << r.flags << '\t' << r.callback_message << '\t'
          << r.icon << '\t' << r.icon_resource << '\t' << r.pid << '\t' << escape(r.tip) << '\n';
    write_file_atomic(tray_path(), o.str());
}

// Filters in memory only; stale records leave the file when a caller writes the result back.
std::vector<TrayRecord> live(std::vector<TrayRecord> all) {
    std::erase_if(all, [](const TrayRecord& r) { return !IsWindow(r.hwnd); });
    return all;
}

std::string read_small(const std::string& path) {
    std::string s;
    read_file(path, s);
    return s;
}

// Numbers the boxes of this process from 1; the pid in front keeps ids of different processes
// apart.
std::atomic<unsigned> g_box_counter{0};

void append_line(const std::string& path, const std::string& line) {
    int fd = platform::open_session_file(path, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) return;
    const char* p = line.data();
    std::size_t left = line.size();
    // write may accept only part of the line, so the loop goes on from where it stopped.
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    close(fd);
}

}  // namespace

// The backslash is escaped too, so that a typed backslash followed by "t" becomes two backslashes
// and "t" and is not read back as a tab.
std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to combine with and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char n = s[++i];
        // Any other escaped character stands for itself, which is how a doubled backslash becomes
        // one again.
        out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    }
    return out;
}

bool tray_add(const TrayRecord& r) {
    StoreLock lock;
    if (!tray_available()) return false;
    // Records of closed windows go first, so they cannot count as duplicates.
    auto all = live(read_tray());
    for (const TrayRecord& t : all)
        if (t.hwnd == r.hwnd && t.id == r.id) return false;
    all.push_back(r);
    write_tray(all);
    return true;
}

// The three switches choose which fields are taken over, while the flag bits only accumulate.
// Nothing is written when no record matches.
bool tray_modify(const TrayRecord& r, bool message, bool icon, bool tip) {
    StoreLock lock;
    auto all = live(read_tray());
    for (TrayRecord& t : all) {
        if (t.hwnd != r.hwnd || t.id != r.id) continue;
        t.flags |= r.flags;
        if (message) t.callback_message = r.callback_message;
        if (icon) {
            t.icon = r.icon;
            t.icon_resource = r.icon_resource;
        }
        if (tip) t.tip = r.tip;
        write_tray(all);
        return true;
    }
    return false;
}

bool tray_remove(HWND hwnd, UINT id) {
    StoreLock lock;
    auto all = read_tray();
    auto before = all.size();
    std::erase_if(all, [&](const TrayRecord& t) { return t.hwnd == hwnd && t.id == id; });
    // Compared before live() runs, so that dropping stale icons is not reported as removing the
    // requested one.
    bool removed = all.size() != before;
    write_tray(live(std::move(all)));
    return removed;
}

std::vector<TrayRecord> tray_list() {
    StoreLock lock;
    return live(read_tray());
}

// The file marks the tray as missing, so a new session has one. No lock is taken here, which lets
// tray_add call this while holding it.
bool tray_available() {
    return access(session_path("ui/tray_unavailable").c_str(), F_OK) != 0;
}

void set_tray_available(bool available) {
    std::string flag = session_path("ui/tray_unavailable");
    if (available)
        unlink(flag.c_str());
    else
        write_file_atomic(flag, "1\n");
}

// A missing or unknown text leaves the initial Wait. For "fixed 6\n", parsing starts after the six
// characters of "fixed " and stops at the newline, giving 6.
BoxAnswerPolicy box_policy() {
    std::string s = read_small(session_path("ui/msgbox_policy"));
    BoxAnswerPolicy p;
    if (s.rfind("default", 0) == 0) {
        p.policy = BoxPolicy::DefaultButton;
    } else if (s.rfind("fixed ", 0) == 0) {
        p.policy = BoxPolicy::Fixed;
        p.id = static_cast<int>(std::strtol(s.c_str() + 6, nullptr, 10));
    }
    return p;
}

void set_box_policy(const BoxAnswerPolicy& p) {
    std::string path = session_path("ui/msgbox_policy");
    switch (p.policy) {
        case BoxPolicy::Wait:
            unlink(path.c_str());
            break;
        case BoxPolicy::DefaultButton:
            write_file_atomic(path, "default\n");
            break;
        case BoxPolicy::Fixed:
            write_file_atomic(path, "fixed " + std::to_string(p.id) + "\n");
            break;
    }
}

void push_box_answer(int id) {
    StoreLock lock;
    std::string path = session_path("ui/msgbox_script");
    std::string s = read_small(path);
    s += std::to_string(id) + "\n";
    write_file_atomic(path, s);
}

// Takes the oldest answer and writes back the others: "4\n6\n" gives 4 and leaves "6\n". When none
// waits, *id is not touched.
bool pop_box_answer(int* id) {
    StoreLock lock;
    std::string path = session_path("ui/msgbox_script");
    auto lines = lines_of(path);
    if (lines.empty()) return false;
    *id = static_cast<int>(std::strtol(lines.front().c_str(), nullptr, 10));
    std::string rest;
    for (std::size_t i = 1; i < lines.size(); ++i) rest += lines[i] + "\n";
    write_file_atomic(path, rest);
    return true;
}

void clear_box_answers() {
    StoreLock lock;
    unlink(session_path("ui/msgbox_script").c_str());
}

// Writes the six-field "S" line and returns the id that record_box_answer needs to tie the answer
// to this box.
std::string record_box_shown(UINT flags, const std::string& caption, const std::string& text) {
    std::string id = std::to_string(getpid()) + "." + std::to_string(++g_box_counter);
    std::string line = "S\t" + id + "\t" + std::to_string(getpid()) + "\t" + std::to_string(flags) +
                       "\t" + escape(caption) + "\t" + escape(text) + "\n";
    StoreLock lock;
    append_line(session_path("ui/msgbox_log"), line);
    return id;
}

// `how` is written unescaped, so it must hold no tab or newline.
void record_box_answer(const std::string& id, int answer, const std::string& how) {
    std::string line = "A\t" + id + "\t" + std::to_string(answer) + "\t" + how + "\n";
    StoreLock lock;
    append_line(session_path("ui/msgbox_log"), line);
}

std::vector<BoxRecord> box_records() {
    std::vector<BoxRecord> out;
    StoreLock lock;
    for (const std::string& line : lines_of(session_path("ui/msgbox_log"))) {
        auto f = split(line, '\t');
        if (f.size() == 6 && f[0] == "S") {
            BoxRecord r;
            r.id = f[1];
            r.pid = static_cast<DWORD>(num(f[2]));
            r.flags = static_cast<UINT>(num(f[3]));
            r.caption = unescape(f[4]);
            r.text = unescape(f[5]);
            out.push_back(std::move(r));
        } else if (f.size() == 4 && f[0] == "A") {
            // A box's "S" line comes before its "A" line, so one pass is enough. A box without an
            // "A" line keeps answer 0.
            for (BoxRecord& r : out) {
                if (r.id != f[1]) continue;
                r.answer = static_cast<int>(std::strtol(f[2].c_str(), nullptr, 10));
                r.how = f[3];
            }
        }
    }
    return out;
}

}  // namespace mv::ui::session
