// A private temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace settings_test {

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }
    // Writes bytes to a file below the folder and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const;
    // A file's bytes; empty when missing.
    static std::string Read(const std::filesystem::path& path);

  private:
    std::filesystem::path dir_;
};

}  // namespace settings_test
