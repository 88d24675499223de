// An environment variable set for a scope, as a developer's shell might have
// it, and put back as it was at the scope's end. For a test that checks what
// the program under test does with, or without, the environment it runs in.
// setenv is not thread-safe: set none while another thread may read one.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace test_support {

class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::string& value)
        : name_(std::move(name)) {
        if (const char* old = getenv(name_.c_str())) saved_ = old;
        setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (saved_) {
            setenv(name_.c_str(), saved_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace test_support
