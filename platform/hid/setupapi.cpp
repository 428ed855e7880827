/*
 * Lists the devices and interfaces of the kernel host and answers questions about them from that
 * list. GetClassDevs asks the host once, keeps the matching nodes in a list and hands out a number
 * as its handle; the other list calls turn the handle back into the list and read it. The records
 * a caller holds carry a position in the list, so they mean something only with the handle they
 * came from. Removal goes to the host and interface keys to the registry, both located through the
 * list. The SetupDi functions at the end only forward.
 */
#include "platform/hid/setupapi.h"

#include "platform/hid/setupapi_impl.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/registry/registry.h"

namespace {

namespace wire = mv::khost::wire;

// Refers to its device by index rather than by pointer, because the device vector may move its
// elements while the list is being filled.
struct InterfaceEntry {
    size_t device;  // index into the list's devices
    GUID interface_class;
    std::string path;
};

// A snapshot taken by GetClassDevs. Nothing changes it once it has a handle, so the calls read it
// without holding the lock.
struct DeviceList {
    std::vector<wire::NodeInfo> devices;
    std::vector<InterfaceEntry> interfaces;
};

// The mutex guards the map and the next handle number, not the contents of the lists.
struct Lists {
    std::mutex mutex;
    std::map<HDEVINFO, std::shared_ptr<DeviceList>> lists;
    HDEVINFO next = 0x00D00000u;
};

// In the module's own storage and never destroyed: callers on other threads
// may still list devices while the process ends, and a library that loaded
// this one by name and unloads it leaves nothing behind (an empty map holds
// no memory of its own).
Lists& lists() {
    alignas(Lists) static unsigned char storage[sizeof(Lists)];
    // The language runs this initializer once, even when several threads make the first call
    // together. Since the static is only a pointer, no destructor is registered for the object
    // behind it.
    static Lists* l = new (storage) Lists;
    return *l;
}

// Hands out a share of the list, so a call still reading it keeps it alive when another thread
// destroys the handle meanwhile. A null answer has the last error set already, and callers simply
// return.
std::shared_ptr<DeviceList> list_of(HDEVINFO h) {
    Lists& l = lists();
    std::lock_guard lock(l.mutex);
    auto it = l.lists.find(h);
    if (it == l.lists.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char may hold.
bool starts_with_nocase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The list's device that `data` names, or null (last error set).
const wire::NodeInfo* device_of(const DeviceList& list, PSP_DEVINFO_DATA data) {
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return nullptr;
    }
    // Reserved holds the index plus one, so a record that was only zeroed is told apart from the
    // first device. With two devices, 1 and 2 are accepted while 0 and 3 are refused.
    if (data->Reserved == 0 || data->Reserved > list.devices.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &list.devices[data->Reserved - 1];
}

// Works as device_of does, but on the position in the interface vector that EnumDeviceInterfaces
// stored.
const InterfaceEntry* interface_of(const DeviceList& list, PSP_DEVICE_INTERFACE_DATA data) {
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return nullptr;
    }
    if (data->Reserved == 0 || data->Reserved > list.interfaces.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &list.interfaces[data->Reserved - 1];
}

// The caller must have checked the index and the record's cbSize; nothing is checked here. cbSize
// itself is left as it was.
void fill_device(const DeviceList& list, size_t index, PSP_DEVINFO_DATA out) {
    out->ClassGuid = list.devices[index].setup_class;
    out->DevInst = list.devices[index].node_id;
    out->Reserved = index + 1;
}

// Copies a property value, with the two-call size protocol.
BOOL put_property(const std::string& value, DWORD type, LPDWORD value_type, LPBYTE buffer,
                  DWORD size, LPDWORD required) {
    // Type and size are given before the buffer is looked at, so a first call without a buffer
    // learns what to allocate. The value "Pad" with its terminator reports 4, and a buffer of 3
    // gets nothing copied.
    if (value_type) *value_type = type;
    if (required) *required = static_cast<DWORD>(value.size());
    if (!buffer || size < value.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, value.data(), value.size());
    return TRUE;
}

}  // namespace

namespace mv::platform {

std::string device_interface_key_path(const GUID& interface_class, const std::string& path) {
    // "\\?\hid#...#{guid}\global" -> "##?#hid#...#{guid}", then "#global"
    // (or "#" without a reference string), then "Device Parameters".
    std::string symbolic = path;
    std::string reference;
    // The last closing brace ends the interface class in the path. Only a backslash straight after
    // it starts a reference string; otherwise the whole path stays in the symbolic part.
    size_t brace = symbolic.rfind('}');
    if (brace != std::string::npos && brace + 1 < symbolic.size() && symbolic[brace + 1] == '\\') {
        // Skips the brace and the backslash. When the path ends with that backslash, this gives an
        // empty reference.
        reference = symbolic.substr(brace + 2);
        symbolic.resize(brace + 1);
    }
    // A backslash would split the name into several registry keys. The reference string was cut
    // off before this, so it is not rewritten.
    for (char& c : symbolic)
        if (c == '\\') c = '#';
    return "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" +
           guid_to_string(interface_class, true) + "\\" + symbolic + "\\#" + reference +
           "\\Device Parameters";
}

}  // namespace mv::platform

HDEVINFO mv::platform::setupdi::GetClassDevs(const GUID* class_guid, LPCSTR enumerator, HWND,
                                             DWORD flags) {
    bool interfaces = flags & DIGCF_DEVICEINTERFACE;
    bool all = flags & DIGCF_ALLCLASSES;
    // A null class is allowed only together with DIGCF_ALLCLASSES. The comparisons below test
    // `all` first and so never dereference a null class.
    if (!class_guid && !all) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto list = std::make_shared<DeviceList>();
    // No kernel host: no device is present. Listing starts none.
    auto nodes = mv::khost::host_enumerate(false);
    // Without an answer from the host the list stays empty but still gets a handle, so the caller
    // sees an end of items rather than a failure.
    if (nodes) {
        for (wire::NodeInfo& node : *nodes) {
            // The added backslash makes the enumerator match as a whole word: "USB" takes "usb\x"
            // but not "USBSTOR\x". The filter applies to device lists only.
            if (enumerator && *enumerator && !interfaces &&
                !starts_with_nocase(node.instance_id, std::string(enumerator) + "\\"))
                continue;
            if (!interfaces) {
                if (all || node.setup_class == *class_guid)
                    list->devices.push_back(std::move(node));
                continue;
            }
            // A node goes into an interface list only if at least one of its interfaces matches,
            // so each device there has something to enumerate.
            bool offers = false;
            for (const auto& i : node.interfaces) offers |= all || i.interface_class == *class_guid;
            if (!offers) continue;
            // The position the node will take when it is pushed below; its interfaces are recorded
            // with it beforehand.
            size_t index = list->devices.size();
            for (const auto& i : node.interfaces)
                if (all || i.interface_class == *class_guid)
                    list->interfaces.push_back({index, i.interface_class, i.path});
            // The move comes last because it may empty the node, whose interfaces the loop above
            // still reads.
            list->devices.push_back(std::move(node));
        }
    }
    Lists& l = lists();
    std::lock_guard lock(l.mutex);
    HDEVINFO h = l.next;
    // Handles go up in steps of four: 0x00D00000, then 0x00D00004. A destroyed handle's number is
    // not given out again until the counter wraps.
    l.next += 4;
    l.lists[h] = list;
    // Clears whatever error an unanswered enumeration may have left, since an empty list counts as
    // success.
    SetLastError(ERROR_SUCCESS);
    return h;
}

// Drops the map's share of the list. Its memory goes when the last call still using it returns,
// and a second destroy of the same handle fails with ERROR_INVALID_HANDLE.
BOOL mv::platform::setupdi::DestroyDeviceInfoList(HDEVINFO h) {
    Lists& l = lists();
    std::lock_guard lock(l.mutex);
    if (!l.lists.erase(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL mv::platform::setupdi::EnumDeviceInfo(HDEVINFO h, DWORD index, PSP_DEVINFO_DATA device) {
    auto list = list_of(h);
    if (!list) return FALSE;
    if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // This error is how a caller counting up from 0 learns that it has seen the whole list.
    if (index >= list->devices.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    fill_device(*list, index, device);
    return TRUE;
}

BOOL mv::platform::setupdi::EnumDeviceInterfaces(HDEVINFO h, PSP_DEVINFO_DATA device,
                                                 const GUID* interface_class, DWORD index,
                                                 PSP_DEVICE_INTERFACE_DATA data) {
    auto list = list_of(h);
    if (!list) return FALSE;
    if (!interface_class) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // Zero means interfaces of every device; otherwise this is the device's index plus one, as in
    // its Reserved field.
    size_t only = 0;
    if (device) {
        if (!device_of(*list, device)) return FALSE;
        only = device->Reserved;
    }
    // Counts matching interfaces only, since `index` is a position among the matches. With classes
    // A, B, A and index 1 for class A, the first is counted and passed over, B is skipped
    // uncounted, and the third is returned with Reserved 3.
    DWORD seen = 0;
    for (size_t i = 0; i < list->interfaces.size(); ++i) {
        const InterfaceEntry& e = list->interfaces[i];
        if (e.interface_class != *interface_class) continue;
        if (only && e.device + 1 != only) continue;
        if (seen++ != index) continue;
        data->InterfaceClassGuid = e.interface_class;
        data->Flags = SPINT_ACTIVE;
        data->Reserved = i + 1;
        return TRUE;
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL mv::platform::setupdi::GetDeviceInterfaceDetail(HDEVINFO h, PSP_DEVICE_INTERFACE_DATA data,
                                                     PSP_DEVICE_INTERFACE_DETAIL_DATA detail,
                                                     DWORD detail_size, LPDWORD required_size,
                                                     PSP_DEVINFO_DATA device) {
    auto list = list_of(h);
    if (!list) return FALSE;
    const InterfaceEntry* e = interface_of(*list, data);
    if (!e) return FALSE;
    // Measured from the offset of the path, not from the size of the record, which may include
    // padding. A path of 20 characters needs the offset plus 21.
    const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA, DevicePath) +
                                            e->path.size() + 1);
    if (required_size) *required_size = needed;
    // The usual first call passes no record and size 0, reads the needed size and expects
    // ERROR_INSUFFICIENT_BUFFER. A missing record with a nonzero size is a bad argument instead.
    if (!detail) {
        SetLastError(detail_size ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // cbSize is the size of the fixed record, not of the allocated buffer, which `detail_size`
    // gives.
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (detail_size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, e->path.c_str(), e->path.size() + 1);
    if (device) {
        if (device->cbSize != sizeof(SP_DEVINFO_DATA)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        // Lets the caller go from an interface to its device without a separate enumeration.
        fill_device(*list, e->device, device);
    }
    return TRUE;
}

BOOL mv::platform::setupdi::GetDeviceRegistryProperty(HDEVINFO h, PSP_DEVINFO_DATA device,
                                                      DWORD property, LPDWORD value_type,
                                                      LPBYTE buffer, DWORD buffer_size,
                                                      LPDWORD required_size) {
    auto list = list_of(h);
    if (!list) return FALSE;
    const wire::NodeInfo* node = device_of(*list, device);
    if (!node) return FALSE;
    switch (property) {
        case SPDRP_DEVICEDESC:
            // The terminator is appended to the value so that it is counted in the size and copied
            // with the text.
            return put_property(node->description + '\0', REG_SZ, value_type, buffer, buffer_size,
                                required_size);
        case SPDRP_HARDWAREID: {
            // Each id ends with its own terminator and one more ends the list: "A" and "BC" make 6
            // bytes. A device without ids gives a single zero byte.
            std::string multi;
            for (const auto& id : node->hardware_ids) multi += id + '\0';
            multi += '\0';
            return put_property(multi, REG_MULTI_SZ, value_type, buffer, buffer_size,
                                required_size);
        }
        case SPDRP_CLASSGUID:
            return put_property(mv::platform::guid_to_string(node->setup_class) + '\0', REG_SZ,
                                value_type, buffer, buffer_size, required_size);
        default:
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
    }
}

// Asks the host to remove the device, naming it by its node id as decimal text. The list is not
// updated, so the device can still be enumerated from this handle afterwards.
BOOL mv::platform::setupdi::RemoveDevice(HDEVINFO h, PSP_DEVINFO_DATA device) {
    auto list = list_of(h);
    if (!list) return FALSE;
    const wire::NodeInfo* node = device_of(*list, device);
    if (!node) return FALSE;
    auto result = mv::khost::host_control({"pnp", "remove", std::to_string(node->node_id)}, false);
    if (result.error != 0) {
        // The host's "not found" means that the node in the snapshot is no longer there, which
        // callers know as ERROR_NO_SUCH_DEVINST. Other errors pass through unchanged.
        SetLastError(result.error == ERROR_FILE_NOT_FOUND ? ERROR_NO_SUCH_DEVINST : result.error);
        return FALSE;
    }
    return TRUE;
}

namespace {

// Shared by the open and create calls, which differ only in `create`. Failure is
// INVALID_HANDLE_VALUE, not null, with the last error set; on success the caller owns the key and
// must close it.
HKEY interface_key(HDEVINFO h, PSP_DEVICE_INTERFACE_DATA data, DWORD sam, bool create) {
    auto list = list_of(h);
    if (!list) return INVALID_HANDLE_VALUE;
    const InterfaceEntry* e = interface_of(*list, data);
    if (!e) return INVALID_HANDLE_VALUE;
    std::string path = mv::platform::device_interface_key_path(e->interface_class, e->path);
    HKEY key = 0;
    LONG rc = create ? RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, sam, nullptr, &key, nullptr)
                     : RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, sam, &key);
    // Registry functions return their error instead of setting the last error, so it is copied
    // there for the caller.
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return INVALID_HANDLE_VALUE;
    }
    return key;
}

}  // namespace

// Fails when the key does not exist yet. The unnamed reserved argument is ignored.
HKEY mv::platform::setupdi::OpenDeviceInterfaceRegKey(HDEVINFO h, PSP_DEVICE_INTERFACE_DATA data,
                                                      DWORD, DWORD sam) {
    return interface_key(h, data, sam, false);
}

// Opens the key if it exists already, as RegCreateKeyEx does. The INF handle and section name are
// accepted but not used.
HKEY mv::platform::setupdi::CreateDeviceInterfaceRegKey(HDEVINFO h, PSP_DEVICE_INTERFACE_DATA data,
                                                        DWORD, DWORD sam, HANDLE, LPCSTR) {
    return interface_key(h, data, sam, true);
}

// --- the plain names --------------------------------------------------------

namespace sd = mv::platform::setupdi;

// This and the functions below add no checks of their own; results and last errors come straight
// from the namespaced versions.
HDEVINFO SetupDiGetClassDevs(const GUID* class_guid, LPCSTR enumerator, HWND parent, DWORD flags) {
    return sd::GetClassDevs(class_guid, enumerator, parent, flags);
}
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list) {
    return sd::DestroyDeviceInfoList(list);
}
BOOL SetupDiEnumDeviceInfo(HDEVINFO list, DWORD index, PSP_DEVINFO_DATA device) {
    return sd::EnumDeviceInfo(list, index, device);
}
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO list, PSP_DEVINFO_DATA device,
                                 const GUID* interface_class, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA data) {
    return sd::EnumDeviceInterfaces(list, device, interface_class, index, data);
}
BOOL SetupDiGetDeviceInterfaceDetail(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA data,
                                     PSP_DEVICE_INTERFACE_DETAIL_DATA detail, DWORD size,
                                     LPDWORD required, PSP_DEVINFO_DATA device) {
    return sd::GetDeviceInterfaceDetail(list, data, detail, size, required, device);
}
BOOL SetupDiGetDeviceRegistryProperty(HDEVINFO list, PSP_DEVINFO_DATA device, DWORD property,
                                      LPDWORD type, LPBYTE buffer, DWORD size, LPDWORD required) {
    return sd::GetDeviceRegistryProperty(list, device, property, type, buffer, size, required);
}
BOOL SetupDiRemoveDevice(HDEVINFO list, PSP_DEVINFO_DATA device) {
    return sd::RemoveDevice(list, device);
}
HKEY SetupDiOpenDeviceInterfaceRegKey(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA data, DWORD reserved,
                                      DWORD sam) {
    return sd::OpenDeviceInterfaceRegKey(list, data, reserved, sam);
}
HKEY SetupDiCreateDeviceInterfaceRegKey(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA data,
                                        DWORD reserved, DWORD sam, HANDLE inf, LPCSTR section) {
    return sd::CreateDeviceInterfaceRegKey(list, data, reserved, sam, inf, section);
}
