// The fixture of every end-to-end test: a private X server and a temporary
// folder per test, and the program started inside them.
//
// A machine without Xvfb skips the tests; in CI (CI=true) that is a failure,
// since CI installs every fixture.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "e2e/support/app_session.h"
#include "e2e/support/temp_dir.h"
#include "e2e/support/xvfb_session.h"

namespace e2e {

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Options for the program under test on this test's display, working in
    // this test's folder, with the null audio driver.
    AppOptions app_options() const;
    // Starts the program; a failure to show its window fails the test (the
    // returned pointer is then null, and the caller returns).
    std::unique_ptr<AppSession> start_app(const AppOptions& options);
    std::unique_ptr<AppSession> start_app() { return start_app(app_options()); }

    const std::filesystem::path& temp_dir() const { return temp_dir_->path(); }
    const std::string& display_name() const { return xvfb_->display_name(); }

private:
    std::unique_ptr<XvfbSession> xvfb_;
    std::unique_ptr<TempDir> temp_dir_;
};

}  // namespace e2e
