// Per-test isolation: a private folder for Config.ini and the per-user store, and a
// loopback address of the test's own so tests can share the board's fixed ports.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

namespace testing_support {

// A temporary folder that also serves as XDG_CONFIG_HOME for the per-user store while
// the sandbox lives. Not thread-safe: one per test, created on the test's thread.
class TestSandbox {
  public:
    TestSandbox();
    ~TestSandbox();
    TestSandbox(const TestSandbox&) = delete;
    TestSandbox& operator=(const TestSandbox&) = delete;

    // The folder itself.
    std::filesystem::path Dir() const;
    // Writes a file below the folder (creating folders) and returns its path.
    std::filesystem::path WriteFile(const std::string& relative, const std::string& bytes) const;
    // Reads a whole file as bytes; empty when missing.
    static std::string ReadFile(const std::filesystem::path& path);

  private:
    QTemporaryDir dir_;
    std::string oldXdg_;
    bool hadXdg_ = false;
};

// A loopback address 127.0.<block>.<n> for one test. Each test file takes a block of its
// own (see tests/README.md) and each test in it a distinct n, so tests run in parallel.
std::string LoopbackAddress(int block, int n);

}  // namespace testing_support
