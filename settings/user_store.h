// The per-user registry values of both programs, kept on Linux as a profile file under the
// XDG config folder: key "Software\Quorvane\<name>" is "$XDG_CONFIG_HOME/Quorvane/<name>.conf"
// (~/.config when unset), values in its section [General].
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config.
std::filesystem::path UserConfigHome();

// The folder of the program family's per-user files: UserConfigHome()/Quorvane.
std::filesystem::path UserConfigFolder();

// Creates folder and every missing folder above it, each private to the user (mode 0700, as
// the XDG rules ask for a configuration folder); folders already there stay as they are.
// False when a folder cannot be created (or something else is in its place).
bool CreatePrivateFolders(const std::filesystem::path& folder);

class UserStore {
  public:
    // relaypanel's key: x, y, Enable Test.
    static UserStore PanelKey();
    // relayprobe's key: Remote Address.
    static UserStore ProbeKey();

    explicit UserStore(std::filesystem::path file);

    // The file that holds the key's values.
    const std::filesystem::path& Path() const { return file_; }

    // True when the key exists (its file is there).
    bool Exists() const;

    // A REG_DWORD value: present and a decimal integer that fits in 32 bits (-2147483648 to
    // 4294967295, read back as the signed 32-bit pattern). Anything else is absent.
    std::optional<std::int32_t> ReadDword(std::string_view name) const;

    // A string value exactly as written, surrounding spaces included; absent when missing.
    // A value written by hand is read with the profile rules (blanks around it dropped).
    std::optional<std::string> ReadString(std::string_view name) const;

    // Writes a value, creating the folders (CreatePrivateFolders), file and section when
    // missing. False on failure
    // (also for a string holding a line break or NUL, which the file cannot keep).
    bool WriteDword(std::string_view name, std::int32_t value) const;
    bool WriteString(std::string_view name, std::string_view value) const;

  private:
    // Writes the value's text as stored in the file.
    bool WriteText(std::string_view name, std::string_view text) const;

    std::filesystem::path file_;
};

}  // namespace settings
