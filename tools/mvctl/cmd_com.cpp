// mvctl com: in-process servers and their controls, as a person uses them.
//
//   mvctl com register <library>     runs the library's DllRegisterServer
//   mvctl com unregister <library>   runs its DllUnregisterServer
//   mvctl com host [--design] [--timeout S] <ProgID|{CLSID}> [step ...]
//
// The host creates the control in an apartment of its own, gives it a
// client site (run mode, or design mode with --design), connects to its
// events and runs the steps in order, printing every result and every event
// as it comes. Without steps it reads them from standard input, one a line,
// and prints the events that come meanwhile. A step is
//
//   Member              a method without arguments, or a property get
//   Member(a, b, ...)   with arguments: numbers (12, -1, 0x10) or texts in
//                       quotes ('text' or "text")
//   Member=value        a property put
//   wait:Event[(a)]     runs the loop until that event (with that first
//                       argument) comes, at most the time-out (default 30 s)
//   pump:MS             runs the loop for MS milliseconds
//
// The exit code is 1 when the control could not be made, a call failed
// (S_FALSE is no failure) or a wait timed out, else 0.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/apartment.h"
#include "platform/com/control_host.h"
#include "platform/com/server_module.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/window/window.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {
namespace {

using com::Variant;

int usage() {
    std::fprintf(stderr,
                 "usage: mvctl com register <library>\n"
                 "       mvctl com unregister <library>\n"
                 "       mvctl com host [--design] [--timeout S] <ProgID|{CLSID}> [step ...]\n"
                 "  steps: Member | Member(a, b) | Member=value | wait:Event[(a)] | pump:MS\n"
                 "  (numbers, or texts in quotes; without steps they are read from stdin)\n");
    return 2;
}

std::string trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// An argument: a quoted text, else a number, else the text as written.
Variant parse_value(const std::string& raw) {
    const std::string s = trim(raw);
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
        return Variant(std::string_view(s).substr(1, s.size() - 2));
    char* end = nullptr;
    const long long n = std::strtoll(s.c_str(), &end, 0);
    if (!s.empty() && *end == 0) return Variant(static_cast<LONG>(n));
    return Variant(std::string_view(s));
}

// "a, 'b, c', 3" -> three arguments; false for an unclosed quote.
bool split_arguments(const std::string& text, std::vector<Variant>& out) {
    std::string current;
    char quote = 0;
    bool any = false;
    for (char c : text) {
        if (quote) {
            current += c;
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
            current += c;
        } else if (c == ',') {
            out.push_back(parse_value(current));
            current.clear();
        } else {
            current += c;
        }
        if (c != ' ') any = true;
    }
    if (quote) return false;
    if (any) out.push_back(parse_value(current));
    return true;
}

struct Step {
    enum Kind { Call, Put, Wait, Pump } kind = Call;
    std::string name;
    std::vector<Variant> args;
};

bool parse_step(const std::string& raw, Step& step) {
    std::string s = trim(raw);
    if (s.rfind("pump:", 0) == 0) {
        step.kind = Step::Pump;
        step.args.push_back(parse_value(s.substr(5)));
        return step.args[0].type() == VT_I4 && step.args[0].as_long() >= 0;
    }
    if (s.rfind("wait:", 0) == 0) {
        step.kind = Step::Wait;
        s = s.substr(5);
    }
    const std::size_t eq = s.find('=');
    const std::size_t open = s.find('(');
    if (step.kind != Step::Wait && eq != std::string::npos &&
        (open == std::string::npos || eq < open)) {
        step.kind = Step::Put;
        step.name = trim(s.substr(0, eq));
        step.args.push_back(parse_value(s.substr(eq + 1)));
        return !step.name.empty();
    }
    if (open == std::string::npos) {
        step.name = s;
        return !s.empty();
    }
    if (s.back() != ')') return false;
    step.name = trim(s.substr(0, open));
    return !step.name.empty() &&
           split_arguments(s.substr(open + 1, s.size() - open - 2), step.args);
}

class Host {
  public:
    Host(bool user_mode, DWORD timeout_ms) : user_mode_(user_mode), timeout_ms_(timeout_ms) {}

    bool create(const std::string& name) {
        HRESULT hr = control_.create(name, user_mode_);
        if (FAILED(hr)) {
            std::printf("cannot create %s: %s\n", name.c_str(), com::hresult_name(hr).c_str());
            return false;
        }
        std::printf("created %s %s%s\n", name.c_str(),
                    platform::guid_to_string(control_.clsid()).c_str(),
                    user_mode_ ? "" : " (design mode)");
        hr = control_.advise([this](DISPID id, const std::vector<Variant>& args) {
            events_.push_back(describe_event(id, args));
            std::printf("event %s\n", events_.back().c_str());
            std::fflush(stdout);
        });
        if (FAILED(hr)) std::printf("no events: %s\n", com::hresult_name(hr).c_str());
        std::fflush(stdout);
        return true;
    }

    // Runs one step; false when it failed.
    bool run(const std::string& text) {
        Step step;
        if (!parse_step(text, step)) {
            std::printf("cannot read the step \"%s\"\n", text.c_str());
            return false;
        }
        bool ok = true;
        switch (step.kind) {
            case Step::Pump:
                com::pump_messages([] { return false; },
                                   static_cast<DWORD>(step.args[0].as_long()));
                break;
            case Step::Wait:
                ok = wait(step);
                break;
            default:
                ok = call(step, text);
                break;
        }
        std::fflush(stdout);
        return ok;
    }

  private:
    std::string event_name(DISPID id) const {
        const com::CoClassInfo* c = control_.coclass();
        const com::MemberInfo* m =
            c && c->source_interface ? c->source_interface->find(id, DISPATCH_METHOD) : nullptr;
        return m ? m->name : "event " + std::to_string(id);
    }

    std::string describe_event(DISPID id, const std::vector<Variant>& args) const {
        std::string s = event_name(id) + "(";
        for (std::size_t i = 0; i < args.size(); ++i)
            s += (i ? ", " : "") + com::describe(args[i].value());
        return s + ")";
    }

    bool call(const Step& step, const std::string& text) {
        DISPID id = 0;
        HRESULT hr = control_.id_of(step.name, &id);
        if (FAILED(hr)) {
            std::printf("%s: no such member (%s)\n", step.name.c_str(),
                        com::hresult_name(hr).c_str());
            return false;
        }
        WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
        if (step.kind == Step::Put) {
            flags = DISPATCH_PROPERTYPUT;
        } else if (const com::CoClassInfo* c = control_.coclass()) {
            if (const com::MemberInfo* m = c->default_interface->find(id, flags))
                flags = static_cast<WORD>(m->kind);
        }
        Variant result;
        hr = control_.invoke(id, flags, step.args, &result);
        std::printf("%s -> %s", trim(text).c_str(), com::hresult_name(hr).c_str());
        if (SUCCEEDED(hr) && result.type() != VT_EMPTY)
            std::printf(" %s", com::describe(result.value()).c_str());
        std::printf("\n");
        return SUCCEEDED(hr);
    }

    bool wait(const Step& step) {
        const std::string head =
            step.name + "(" + (step.args.empty() ? "" : com::describe(step.args[0].value()));
        // "ShortEvent(118" matches "ShortEvent(118, 0)", not "ShortEvent(1180, 0)".
        auto matches = [&](const std::string& e) {
            if (e.rfind(head, 0) != 0) return false;
            return step.args.empty() || e[head.size()] == ',' || e[head.size()] == ')';
        };
        auto seen = [&] {
            for (const std::string& e : events_)
                if (matches(e)) return true;
            return false;
        };
        std::printf("waiting for %s...)\n", head.c_str());
        std::fflush(stdout);
        // Events that came since the last wait count too.
        if (!com::pump_messages(seen, timeout_ms_)) {
            std::printf("timed out waiting for %s...)\n", head.c_str());
            return false;
        }
        while (!matches(events_.front())) events_.pop_front();
        events_.pop_front();
        return true;
    }

    bool user_mode_;
    DWORD timeout_ms_;
    com::HostedControl control_;
    std::deque<std::string> events_;
};

// Lines of standard input, read by a thread of their own so that the host's
// loop runs (and events are printed) meanwhile.
class InputLines {
  public:
    InputLines() : thread_id_(GetCurrentThreadId()) {
        reader_ = std::thread([this] {
            char line[1024];
            while (std::fgets(line, sizeof line, stdin)) push(line, false);
            push("", true);
        });
        reader_.detach();  // a read cannot be interrupted; the process ends with it
    }

    // The next line, false at the end of the input.
    bool next(std::string& line) {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (!lines_.empty()) {
                    line = lines_.front();
                    lines_.pop_front();
                    return true;
                }
                if (ended_) return false;
            }
            com::pump_messages(
                [this] {
                    std::lock_guard lock(mutex_);
                    return !lines_.empty() || ended_;
                },
                INFINITE);
        }
    }

  private:
    void push(const std::string& line, bool end) {
        {
            std::lock_guard lock(mutex_);
            if (end)
                ended_ = true;
            else
                lines_.push_back(line);
        }
        PostThreadMessage(thread_id_, WM_NULL, 0, 0);
    }

    DWORD thread_id_;
    std::thread reader_;
    std::mutex mutex_;
    std::deque<std::string> lines_;
    bool ended_ = false;
};

int host(const std::vector<std::string>& args) {
    bool user_mode = true;
    DWORD timeout_ms = 30000;
    std::size_t i = 0;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        if (args[i] == "--design") {
            user_mode = false;
        } else if (args[i] == "--timeout" && i + 1 < args.size()) {
            timeout_ms = static_cast<DWORD>(std::strtoul(args[++i].c_str(), nullptr, 10) * 1000);
        } else {
            return usage();
        }
    }
    if (i >= args.size()) return usage();
    const std::string name = args[i++];
    if (FAILED(CoInitialize(nullptr))) return 1;
    int rc = 0;
    {
        Host h(user_mode, timeout_ms);
        if (!h.create(name)) {
            rc = 1;
        } else if (i < args.size()) {
            for (; i < args.size(); ++i)
                if (!h.run(args[i])) rc = 1;
        } else {
            InputLines input;
            std::string line;
            while (input.next(line))
                if (!trim(line).empty() && !h.run(line)) rc = 1;
        }
    }
    CoUninitialize();
    return rc;
}

int self_registration(const std::string& library, bool register_it) {
    const HRESULT hr = com::run_self_registration(library, register_it);
    std::printf("%s %s: %s\n", register_it ? "register" : "unregister", library.c_str(),
                com::hresult_name(hr).c_str());
    return SUCCEEDED(hr) ? 0 : 1;
}

}  // namespace

int cmd_com(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "register") return self_registration(args[1], true);
    if (args.size() == 2 && args[0] == "unregister") return self_registration(args[1], false);
    if (!args.empty() && args[0] == "host")
        return host(std::vector<std::string>(args.begin() + 1, args.end()));
    return usage();
}

}  // namespace mv::tools
