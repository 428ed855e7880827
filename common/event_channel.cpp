/*
 * Supplies the names that the writer and the clients of a channel must agree on, and decides from
 * /proc whether the process marked in a client slot still runs.
 */
#include "common/event_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/hidden_channel.h"

namespace mv {

const char* event_record_name(EventChannel channel) {
    return channel == EventChannel::Pstn ? hidden_channel::kPstnRecordName
                                         : hidden_channel::kIpRecordName;
}

std::string client_event_name(EventChannel channel, LONG index) {
    char name[40];
    // Going through DWORD keeps a negative index at eight digits where long has 64 bits.
    std::snprintf(name, sizeof name,
                  channel == EventChannel::Pstn ? hidden_channel::kPstnEventNameFormat
                                                : hidden_channel::kIpEventNameFormat,
                  static_cast<unsigned long>(static_cast<DWORD>(index)));
    return name;
}

const char* event_channel_word(EventChannel channel) {
    return channel == EventChannel::Pstn ? "pstn" : "ip";
}

bool slot_owner_alive(LONG marker) {
    if (marker <= 0) return false;
    const std::string path = "/proc/" + std::to_string(marker) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    char buffer[512];
    // The file belongs to the process's user, so an id reused by another user's process does not
    // count as the owner, except when running as root.
    const bool ours = ::fstat(fd, &st) == 0 && (st.st_uid == ::getuid() || ::getuid() == 0);
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (!ours || n <= 0) return false;
    // The state follows the command name, which ends at the last ')'.
    const std::string_view text(buffer, static_cast<std::size_t>(n));
    const std::size_t paren = text.rfind(')');
    if (paren == std::string_view::npos || paren + 2 >= text.size()) return false;
    // Steps over the ')' and the space: in "42 (a) b) S 1" this finds S.
    const char state = text[paren + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

}  // namespace mv
