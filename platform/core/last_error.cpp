/*
 * Holds one last-error value per thread and translates errno and NTSTATUS codes into Win32 codes.
 * The two translators only return a code and do not store it, so a caller that wants GetLastError
 * to show it passes the result to SetLastError. Several inputs can share one result, so the
 * mapping cannot be reversed.
 */
#include "platform/core/last_error.h"

#include <cerrno>

#include "platform/core/win_errors.h"

namespace {
// thread_local keeps a failure in one thread from overwriting the code another is about to read;
// every thread starts at ERROR_SUCCESS.
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

DWORD GetLastError() {
    return t_last_error;
}
// Reading the value does not reset it, so an old code stays until the thread stores another.
void SetLastError(DWORD error) {
    t_last_error = error;
}

namespace mv::platform {

DWORD win32_error_from_errno(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENAMETOOLONG:
            return ERROR_INVALID_NAME;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EBUSY:
            return ERROR_BUSY;
        case EPIPE:
        case ECONNRESET:
            return ERROR_BROKEN_PIPE;
        case ETIMEDOUT:
            return ERROR_TIMEOUT;
        case ECANCELED:
            return ERROR_OPERATION_ABORTED;
        case ENODEV:
        case ENXIO:
            return ERROR_DEVICE_NOT_CONNECTED;
        // EIO and EAGAIN, for example, end up here, so an unlisted errno never turns into success.
        default:
            return ERROR_GEN_FAILURE;
    }
}

DWORD win32_error_from_ntstatus(NTSTATUS status) {
    switch (status) {
        case STATUS_SUCCESS:
            return ERROR_SUCCESS;
        // STATUS_PENDING and STATUS_TIMEOUT pass NT_SUCCESS, so without their own cases the
        // default would report them as ERROR_SUCCESS.
        case STATUS_PENDING:
            return ERROR_IO_PENDING;
        case STATUS_TIMEOUT:
        case STATUS_IO_TIMEOUT:
            return WAIT_TIMEOUT;
        // A warning status: the buffer holds part of the data, unlike STATUS_BUFFER_TOO_SMALL
        // below.
        case STATUS_BUFFER_OVERFLOW:
            return ERROR_MORE_DATA;
        case STATUS_NOT_IMPLEMENTED:
        case STATUS_INVALID_DEVICE_REQUEST:
            return ERROR_INVALID_FUNCTION;
        case STATUS_INVALID_HANDLE:
            return ERROR_INVALID_HANDLE;
        case STATUS_INVALID_PARAMETER:
            return ERROR_INVALID_PARAMETER;
        case STATUS_NO_SUCH_DEVICE:
        case STATUS_DEVICE_DOES_NOT_EXIST:
        case STATUS_DEVICE_REMOVED:
            return ERROR_DEVICE_NOT_CONNECTED;
        case STATUS_END_OF_FILE:
            return ERROR_HANDLE_EOF;
        case STATUS_NO_MEMORY:
        case STATUS_INSUFFICIENT_RESOURCES:
            return ERROR_NOT_ENOUGH_MEMORY;
        case STATUS_ACCESS_DENIED:
            return ERROR_ACCESS_DENIED;
        case STATUS_BUFFER_TOO_SMALL:
            return ERROR_INSUFFICIENT_BUFFER;
        case STATUS_OBJECT_NAME_NOT_FOUND:
            return ERROR_FILE_NOT_FOUND;
        case STATUS_OBJECT_NAME_COLLISION:
            return ERROR_ALREADY_EXISTS;
        case STATUS_SHARING_VIOLATION:
            return ERROR_SHARING_VIOLATION;
        case STATUS_DELETE_PENDING:
            return ERROR_ACCESS_DENIED;
        case STATUS_DEVICE_NOT_READY:
            return ERROR_NOT_READY;
        case STATUS_NOT_SUPPORTED:
            return ERROR_NOT_SUPPORTED;
        case STATUS_CANCELLED:
            return ERROR_OPERATION_ABORTED;
        case STATUS_DEVICE_BUSY:
            return ERROR_BUSY;
        case STATUS_DEVICE_POWERED_OFF:
            return ERROR_NOT_READY;
        case STATUS_NO_MORE_ENTRIES:
            return ERROR_NO_MORE_ITEMS;
        case STATUS_DEVICE_NOT_CONNECTED:
            return ERROR_DEVICE_NOT_CONNECTED;
        case STATUS_INVALID_BUFFER_SIZE:
            return ERROR_INVALID_USER_BUFFER;
        // NTSTATUS is signed, so the unsigned literal needs the cast to be a valid case label.
        case static_cast<NTSTATUS>(0xC0000018u):  // conflicting addresses
            return ERROR_INVALID_ADDRESS;
        case static_cast<NTSTATUS>(0xC0000184u):  // invalid device state
            return ERROR_BAD_COMMAND;
        default:
            // Success and informational codes such as 0x40000000 are non-negative and become
            // ERROR_SUCCESS; warnings and errors have the top bit set and become
            // ERROR_GEN_FAILURE.
            return NT_SUCCESS(status) ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
    }
}

}  // namespace mv::platform
