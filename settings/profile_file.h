// A profile (INI) file with the Windows profile semantics the settings rely on: section and
// key names match without regard to case, blanks around a value are dropped, a missing
// file, section or key gives the caller's default, and a write changes one value in place
// while keeping every other byte of the file.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace settings {

// Raised when a profile file cannot be written; what() is "Unable to write to <full path>".
class ProfileWriteError : public std::runtime_error {
  public:
    explicit ProfileWriteError(const std::filesystem::path& path);
};

// One profile file on disk. Every call reads or rewrites the file anew; nothing is cached.
class ProfileFile {
  public:
    // Longest value a read returns, in bytes; longer values are cut.
    static constexpr std::size_t kMaxValueLength = 2047;

    explicit ProfileFile(std::filesystem::path path);

    // The file's path as given.
    const std::filesystem::path& Path() const { return path_; }

    // True when a regular file exists at the path.
    bool Exists() const;

    // The value of key in section (first match wins), or fallback when the file, section or
    // key is missing or unreadable. Blanks around the value and one pair of enclosing double
    // or single quotes are dropped; the value ends at a NUL byte and after kMaxValueLength bytes.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;

    // The same lookup without a default: nullopt when the file, section or key is missing.
    // Values are cut after maxLength bytes.
    std::optional<std::string> ReadValue(std::string_view section, std::string_view key,
                                         std::size_t maxLength = kMaxValueLength) const;

    // Sets key in section to value: replaces the value in place, or adds the key (at the end
    // of its section) or the section (at the end of the file); creates a missing file. The
    // new file is written beside the old one and renamed over it, so a failed write leaves
    // the old file whole. A new line takes the file's own line end (CRLF for a new file).
    // Throws ProfileWriteError, also for a name or value the format cannot hold (line
    // breaks or NUL anywhere, "=" in the key, "]" in the section, an empty key).
    void WriteString(std::string_view section, std::string_view key, std::string_view value) const;

  private:
    std::filesystem::path path_;
};

}  // namespace settings
