// The per-test X server and folder of the end-to-end tests.
#include "e2e/support/e2e_fixture.h"

namespace e2e {

void E2eTest::SetUp() {
    std::string error;
    xvfb_ = XvfbSession::start(error);
    if (!xvfb_) {
        // FAIL() returns from SetUp, so when fixtures are required the skip below is not reached
        // and the test fails.
        if (fixtures_required()) {
            FAIL() << error;
        }
        GTEST_SKIP() << error;
    }
    // The folder is made only once a server runs. An empty path means it could not be made.
    temp_dir_ = std::make_unique<TempDir>();
    ASSERT_FALSE(temp_dir_->path().empty()) << "cannot make a temp folder";
}

void E2eTest::TearDown() {
    // The folder is removed first, then the X server is stopped.
    temp_dir_.reset();
    xvfb_.reset();
}

AppOptions E2eTest::app_options() const {
    AppOptions options;
    // SONG_EDITOR_BINARY is a macro that the build must define.
    options.binary = SONG_EDITOR_BINARY;
    options.work_dir = temp_dir();
    options.display = xvfb_->display_name();
    return options;
}

std::unique_ptr<AppSession> E2eTest::start_app(const AppOptions& options) {
    std::string error;
    std::unique_ptr<AppSession> session = AppSession::start(options, error);
    if (!session) {
        ADD_FAILURE() << "the program did not come up: " << error;
    }
    return session;
}

}  // namespace e2e
