// The program under test linked into its working folder, so that a test
// types a song by its short name there: a relative name is taken in the
// folder of the executable, and an absolute one built from TMPDIR may not
// fit on the prompt's row. A wrapper (setpriv, prlimit, bash) goes around
// the linked binary, which, like the folder, is the test user's.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "e2e/support/app_process.h"

namespace e2e {

// The options with the binary linked into options.work_dir; a failure to
// link fails the test, and the program then does not start.
inline AppOptions in_own_folder(AppOptions options) {
    std::string error;
    options.binary = program_in(options.work_dir, options.binary, error);
    if (options.binary.empty()) ADD_FAILURE() << error;
    return options;
}

}  // namespace e2e
