// The variable parts of the structures the provider fills for TAPI: each
// part is appended after the fixed part only when it fits whole; the needed
// size grows by every part, the used size by those appended.
#pragma once

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

class VarParts {
  public:
    VarParts(void* base, DWORD total, DWORD fixed)
        : base_(static_cast<BYTE*>(base)), total_(total), needed_(fixed), used_(fixed) {}
    bool append(const void* data, DWORD size, DWORD* size_field, DWORD* offset_field);
    bool append_text(const WCHAR* text, DWORD* size_field, DWORD* offset_field,
                     bool with_zero = true);
    void add_needed(DWORD bytes) { needed_ += bytes; }
    DWORD& used() { return used_; }
    DWORD needed() const { return needed_; }
    BYTE* base() { return base_; }
    DWORD total() const { return total_; }

  private:
    BYTE* base_;
    DWORD total_;
    DWORD needed_;
    DWORD used_;
};

// The list of device classes the provider answers (from TSPI 2.0 on; empty
// below): every name that fits with its terminator, then one empty string;
// the needed size counts all the names and 20 bytes more.
void AppendDeviceClasses(VarParts& parts, DWORD* size_field, DWORD* offset_field);

}  // namespace mv::tsp
