// The file system's reasons of refusal, sorted into the step's error numbers.
#include "platform/binary_file/private/errno_mapping.h"

#include <cerrno>

namespace platform::binary_file {
namespace {

bool is_access_or_lock(int errno_value) {
    // EAGAIN is how a mandatory lock or a lease refuses; EWOULDBLOCK is the
    // same number on Linux but not everywhere.
    return errno_value == EACCES || errno_value == EPERM ||
           errno_value == EAGAIN || errno_value == EWOULDBLOCK;
}

}  // namespace

int open_error_for(int errno_value, bool name_is_empty, NameKind kind) {
    // Whatever the reason given, a name that is a device is a bad file name,
    // as it is when such a name does open.
    if (kind == NameKind::other) return bad_file_name;
    switch (errno_value) {
    case ENOENT:
    case ENOTDIR:
        // Every attempt creates a missing file, so ENOENT can only mean that a
        // folder on the way is missing.
        return name_is_empty ? file_not_found : path_not_found;
    case EISDIR:
        // A name that ends in a separator is refused as a folder even when
        // nothing of that name exists: that is a path not found.
        return kind == NameKind::missing ? path_not_found : permission_denied;
    case EROFS:
    case ETXTBSY:
        return permission_denied;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
        return device_unavailable;
    default:
        return is_access_or_lock(errno_value) ? permission_denied
                                              : file_not_found;
    }
}

int access_error_for(int errno_value) {
    return is_access_or_lock(errno_value) ? permission_denied
                                          : path_file_access_error;
}

}  // namespace platform::binary_file
