/*
 * Opens a file or device by its UTF-16 name through the narrow CreateFile, passing a null name on
 * as null and the other arguments unchanged.
 */
#include <string>

#include "platform/devio/devio.h"
#include "platform/wide/wide.h"
#include "platform/wide/wide_internal.h"

using mv::platform::wide::to_utf8;

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES sa,
                   DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file) {
    const std::string narrow = to_utf8(name);
    return CreateFile(name ? narrow.c_str() : nullptr, access, share_mode, sa, creation_disposition,
                      flags_and_attributes, template_file);
}
