// The save-file dialog, headless: a modal dialog "Save As" with the file
// name in edit 1152 ("File name:"), OK and Cancel, which people and tests
// drive through the automation interface like any other dialog.
#pragma once

#include "platform/ui/dialog.h"

inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;

// The id of the file-name field.
inline constexpr int kFileDialogNameId = 1152;

struct OPENFILENAME {
    DWORD lStructSize = sizeof(OPENFILENAME);
    HWND hwndOwner = 0;
    LPCSTR lpstrFilter = nullptr;  // pairs of texts, each ended by a zero
    LPSTR lpstrFile = nullptr;     // in: the default name; out: the chosen path
    DWORD nMaxFile = 0;
    LPCSTR lpstrTitle = nullptr;
    DWORD Flags = 0;
    LPCSTR lpstrDefExt = nullptr;  // added when the name has no extension
};

// TRUE with the name in lpstrFile when the user chose OK with a name that
// fits nMaxFile; FALSE when cancelled, empty or too long (lpstrFile is left
// as it was).
BOOL GetSaveFileName(OPENFILENAME* ofn);
