// The executable's folder as the current folder.
#include "platform/desktop/process_setup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform::desktop {

void enter_executable_folder() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        std::fprintf(stderr, "song_editor: cannot find the executable's "
                             "folder: %s\n", std::strerror(errno));
        return;
    }
    path.resize(static_cast<std::size_t>(length));
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "song_editor: cannot enter %s: %s\n",
                     folder.c_str(), std::strerror(errno));
    }
}

}  // namespace platform::desktop
