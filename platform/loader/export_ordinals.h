// Exports by ordinal. A library whose entry points have ordinals (as a
// module-definition file gives them) lists them in a table named
// "MvExportOrdinals": each row an ordinal and the name of the export it
// stands for, ended by a row of ordinal 0. GetProcAddress with
// MAKEINTRESOURCE(ordinal) finds the export through that table; a library
// without one exports nothing by ordinal.
#pragma once

#include "platform/core/win_types.h"

struct MvExportOrdinal {
    WORD ordinal;
    const char* name;
};

inline constexpr const char* kExportOrdinalsSymbol = "MvExportOrdinals";
