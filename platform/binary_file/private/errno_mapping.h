// Which error number a refusal of the file system raises.
//
// The file operations learn why the file system refused them only from errno;
// these pure functions turn that reason into the error the step reports, so
// the choice of rows can be checked by a table without making the file system
// fail.
#pragma once

#include "platform/step_control/error_numbers.h"

namespace platform::binary_file {

using namespace error_number;

// What a refused name names, looked up after the open failed: errno alone
// cannot tell "newdir/" (nothing there) from a real folder, both EISDIR, nor
// a socket from a missing device, both ENXIO.
enum class NameKind {
    unknown,   // the look-up failed for another reason
    missing,   // nothing by that name (or a folder on the way is missing)
    folder,
    ordinary,  // an ordinary file
    other,     // a FIFO, socket or device: no song file
};

// The error of an open whose last attempt was refused with errno_value. An
// empty name reaches no folder at all, so its ENOENT is no missing folder.
int open_error_for(int errno_value, bool name_is_empty,
                   NameKind kind = NameKind::unknown);

// The error of a read or write that the file system refused: 70 for access
// and locks, 75 for every other reason.
int access_error_for(int errno_value);

}  // namespace platform::binary_file
