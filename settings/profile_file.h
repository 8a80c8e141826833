// A profile (INI) file with the Windows profile semantics the settings rely on: section and
// key names match without regard to case, blanks around a value are dropped, a missing
// file, section or key gives the caller's default, and a write changes values in place
// while keeping every other byte of the file.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "settings/text_encoding.h"

namespace settings {

// Raised when a profile file cannot be written. what() is "Unable to write to <full path>",
// or for a file kept because it is not valid text in its encoding "Unable to write to
// <full path>: the file cannot be read as text".
class ProfileWriteError : public std::runtime_error {
  public:
    // Why the write was refused.
    enum class Reason { kUnwritable, kNotText };

    explicit ProfileWriteError(const std::filesystem::path& path,
                               Reason reason = Reason::kUnwritable);

    // Why the write was refused.
    Reason Why() const { return reason_; }

  private:
    Reason reason_;
};

// The message for a profile file that exists but cannot be read: "Unable to read <full path>".
std::string ReadFailureMessage(const std::filesystem::path& path);

// One key and its new value, for a write of several keys of one section.
struct ProfileEntry {
    std::string_view key;
    std::string_view value;
};

// The content of a profile file, read once and split into lines, so any number of lookups
// cost no further reads. A UTF-16 file is held as UTF-8: its names and values are UTF-8
// bytes; an 8-bit file's values are its own bytes.
class ProfileDocument {
  public:
    // Splits the bytes of a whole file.
    explicit ProfileDocument(std::string fileBytes);

    // The file's encoding.
    TextEncoding Encoding() const { return encoding_; }

    // False when the file is not valid text in its encoding (a UTF-16 file with a lone
    // surrogate or an odd length): it is read as far as it goes but never rewritten.
    bool IsText() const { return faithful_; }

    // The value of key in section (first match wins), or nullopt when the section or key is
    // missing. Blanks around the value and one pair of enclosing double or single quotes are
    // dropped; the value ends at a NUL byte and after maxLength bytes.
    std::optional<std::string> ReadValue(std::string_view section, std::string_view key,
                                         std::size_t maxLength) const;

    // The file's bytes with the entries set in section: each value replaced in place, or the
    // missing keys added (at the end of the section) or the section (at the end of the file).
    // A new line takes the file's own line end: the first one it has, CRLF, LF or CR (CRLF
    // for a file without one). A value with blanks at
    // an edge, or enclosed in a pair of quotes, is written inside one pair of double quotes so
    // that reading gives it back whole; any other value is written as it is. nullopt when a
    // name or value cannot be held (line breaks or NUL anywhere, "=" in a key, "]" in the
    // section, an empty key) or the file would not keep its other bytes (a UTF-16 file
    // that is not valid UTF-16).
    std::optional<std::string> WithEntries(std::string_view section,
                                           std::span<const ProfileEntry> entries) const;

  private:
    // One line of the text, as offsets into text_.
    struct Line {
        enum class Kind { kOther, kSection, kKey };
        std::size_t contentBegin = 0;  // after a UTF-8 byte-order mark on the first line
        std::size_t contentEnd = 0;    // before the line end
        std::size_t end = 0;           // past the line end
        Kind kind = Kind::kOther;
        std::size_t nameBegin = 0;  // section or key name, trimmed
        std::size_t nameEnd = 0;
        std::size_t valueBegin = 0;  // key lines: first byte of the value after "=" and blanks
    };
    // Where a key lives: the first section of that name, and the first key in it.
    struct Location {
        std::optional<std::size_t> section;  // index of the header line
        std::optional<std::size_t> key;      // index of the key line
        std::size_t sectionEnd = 0;          // index past the section's last line
    };

    std::string_view Name(const Line& line) const;
    std::string_view Content(const Line& line) const;
    Location Find(std::string_view section, std::string_view key) const;
    // The line after which new keys of a section go: its last line that is not blank.
    std::size_t LastFilledLine(const Location& where) const;
    // The line end new lines take.
    std::string LineEnd() const;

    std::string text_;  // UTF-8 for a UTF-16 file, without its byte-order mark
    TextEncoding encoding_ = TextEncoding::kUtf8;
    std::string_view utf16Bom_;  // a UTF-16 file's byte-order mark; empty when it has none
    bool faithful_ = true;       // text_ gives back the file's bytes
    std::vector<Line> lines_;
    std::vector<std::size_t> sections_;  // indexes of the section header lines
};

// One profile file on disk.
class ProfileFile {
  public:
    // Longest value a read returns, in bytes; longer values are cut.
    static constexpr std::size_t kMaxValueLength = 2047;

    explicit ProfileFile(std::filesystem::path path);

    // The file's path as given.
    const std::filesystem::path& Path() const { return path_; }

    // True when a regular file exists at the path.
    bool Exists() const;

    // Reads and splits the whole file once; nullopt when it is missing, not a regular file or
    // unreadable.
    std::optional<ProfileDocument> Read() const;

    // What a read found: the document, or why there is none.
    struct ReadResult {
        std::optional<ProfileDocument> document;
        // The file exists but cannot be read (no permission, not a regular file, a read
        // error); false when it is missing (also behind a dangling link or a missing folder).
        bool unreadable = false;
    };
    // Read, telling a missing file from one that cannot be read.
    ReadResult ReadOrWhyNot() const;

    // One lookup (reads the file): ProfileDocument::ReadValue, or fallback when the file,
    // section or key is missing or unreadable.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;

    // One lookup without a default: nullopt when the file, section or key is missing.
    std::optional<std::string> ReadValue(std::string_view section, std::string_view key,
                                         std::size_t maxLength = kMaxValueLength) const;

    // Sets one key; see WriteStrings.
    void WriteString(std::string_view section, std::string_view key, std::string_view value) const;

    // Sets the keys of one section as one change of the file: one read, one replace, so
    // either every entry is stored or none (ProfileDocument::WithEntries says how). A missing
    // file is created (its folder must exist). A symbolic link stays a link: the file at the
    // end of its chain is written, and created when the link dangles. A file that exists but
    // may not be written is refused, and so is a read-only one (no write permission bit at
    // all) whoever saves, root included; so is a file that is not valid text. The new file is
    // written beside the old one, given the old one's owner, group and mode, synced, renamed
    // over it and the folder synced, so a failed write leaves the old file whole and a stored
    // one survives a power cut. The file is rewritten in place instead where a new file
    // cannot take its place: a folder that takes no new file, an owner or group the saver may
    // not give (a shared file), or more than one hard link. After a success, temporary files
    // of this file's own pattern (".<name>.~saving~XXXXXX") owned by the saving user and
    // older than a minute, left by a writer that died, are removed. Throws ProfileWriteError.
    void WriteStrings(std::string_view section, std::span<const ProfileEntry> entries) const;

  private:
    std::filesystem::path path_;
};

}  // namespace settings
