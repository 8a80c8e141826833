/*
 * Redirects XDG_CONFIG_HOME into the temporary folder for the sandbox's lifetime, restoring the
 * previous value or unsetting it on destruction, and offers binary file helpers below that folder.
 * LoopbackAddress only formats the dotted address.
 */
#include "tests/support/test_sandbox.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {

TestSandbox::TestSandbox() {
    // Remembers whether the variable existed, so the destructor can tell an empty value from an
    // absent one.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        hadXdg_ = true;
        oldXdg_ = old;
    }
    setenv("XDG_CONFIG_HOME", (Dir() / "xdg").c_str(), 1);
}

TestSandbox::~TestSandbox() {
    if (hadXdg_)
        setenv("XDG_CONFIG_HOME", oldXdg_.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

std::filesystem::path TestSandbox::Dir() const {
    return std::filesystem::path(dir_.path().toStdString());
}

std::filesystem::path TestSandbox::WriteFile(const std::string& relative,
                                             const std::string& bytes) const {
    const auto path = Dir() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string TestSandbox::ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// For example, block 4 and n 2 give 127.0.4.2.
std::string LoopbackAddress(int block, int n) {
    return "127.0." + std::to_string(block) + "." + std::to_string(n);
}

}  // namespace testing_support
