// A driver's tracer: lines a driver writes about what it does, kept in the
// session's debug log ("log/debug.log") as "<NAME>: <text>" while the
// tracer is connected to the debug output.
//
// Each line has a level; it is written when its level is at most the
// output level. The break level is kept as the driver set it: there is no
// kernel debugger to break into here.
#pragma once

#include <atomic>
#include <string>

namespace mv::dk {

enum TraceLevel : int {
    TraceAlways = 0,
    TraceFatal = 1,
    TraceError = 2,
    TraceWarning = 3,
    TraceInfo = 4,
    TraceVerbose = 5,
};

class Tracer {
  public:
    explicit Tracer(std::string name, int output_level = TraceVerbose,
                    int break_level = TraceVerbose)
        : name_(std::move(name)), output_level_(output_level), break_level_(break_level) {}

    void connect(bool on) { connected_.store(on); }
    bool connected() const { return connected_.load(); }
    void set_output_level(int level) { output_level_.store(level); }
    void set_break_level(int level) { break_level_.store(level); }
    int output_level() const { return output_level_.load(); }
    int break_level() const { return break_level_.load(); }
    const std::string& name() const { return name_; }

    void trace(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

  private:
    std::string name_;
    std::atomic<bool> connected_{false};
    std::atomic<int> output_level_;
    std::atomic<int> break_level_;
};

}  // namespace mv::dk
