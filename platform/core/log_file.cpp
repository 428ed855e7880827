#include "platform/core/log_file.h"

#include "platform/core/session_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace mv::platform {

void append_log_line(const std::string& path, std::string_view line) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03ld ", local.tm_hour, local.tm_min,
                  local.tm_sec, ts.tv_nsec / 1000000);
    std::string out = stamp;
    out.append(line);
    out += '\n';
    // Never through a link put in the log's place.
    int fd = open_session_file(path, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) return;
    ssize_t n = write(fd, out.data(), out.size());
    (void)n;
    close(fd);
}

}  // namespace mv::platform
