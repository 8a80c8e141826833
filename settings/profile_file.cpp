#include "settings/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace settings {

namespace {

// A stray carriage return (one not ending a line) counts as a blank: it must not make a
// name differ from the same name on a line of its own.
constexpr std::string_view kBlanks = " \t\r";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// One line of the file: offsets into the file's bytes. content is the line without its
// terminator (and without a UTF-8 BOM on the first line).
struct Line {
    std::size_t contentBegin = 0;
    std::size_t contentEnd = 0;
    std::size_t end = 0;  // past the terminator
    enum class Kind { kOther, kSection, kKey } kind = Kind::kOther;
    std::string_view name;       // section or key name, trimmed
    std::size_t valueBegin = 0;  // key lines: first byte of the value after "=" and blanks
};

std::vector<Line> SplitLines(std::string_view bytes) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        Line line;
        line.contentBegin = pos;
        const auto newline = bytes.find('\n', pos);
        line.end = newline == std::string_view::npos ? bytes.size() : newline + 1;
        line.contentEnd = newline == std::string_view::npos ? bytes.size() : newline;
        if (line.contentEnd > pos && bytes[line.contentEnd - 1] == '\r') --line.contentEnd;
        if (pos == 0 && bytes.starts_with(kUtf8Bom))
            line.contentBegin = std::min(kUtf8Bom.size(), line.contentEnd);

        const std::string_view content =
            bytes.substr(line.contentBegin, line.contentEnd - line.contentBegin);
        const std::string_view trimmed = Trim(content);
        if (trimmed.starts_with('[')) {
            // "[name]"; a header without "]" names the section by the rest of the line.
            line.kind = Line::Kind::kSection;
            line.name = Trim(trimmed.substr(1, trimmed.find(']') - 1));
        } else if (const auto equals = content.find('='); equals != std::string_view::npos) {
            line.kind = Line::Kind::kKey;
            line.name = Trim(content.substr(0, equals));
            const auto value = content.find_first_not_of(kBlanks, equals + 1);
            line.valueBegin =
                line.contentBegin + (value == std::string_view::npos ? content.size() : value);
        }
        lines.push_back(line);
        pos = line.end;
    }
    return lines;
}

// Where a key lives: the first section of that name, and the first key in it.
struct Location {
    std::optional<std::size_t> section;  // index of the header line
    std::optional<std::size_t> key;      // index of the key line
    std::size_t sectionEnd = 0;          // index past the section's last line
};

Location Find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Location where;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == Line::Kind::kSection) {
            if (where.section) break;
            if (SameName(line.name, section)) where.section = i;
        } else if (where.section && !where.key && line.kind == Line::Kind::kKey &&
                   SameName(line.name, key)) {
            where.key = i;
        }
        where.sectionEnd = i + 1;
    }
    return where;
}

// The whole file, or nullopt when it is missing, not a regular file or unreadable.
std::optional<std::string> ReadAll(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;  // O_NONBLOCK: a FIFO in its place must not hang us
    std::optional<std::string> bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.emplace();
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                bytes->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                bytes.reset();
                break;
            }
        }
    }
    ::close(fd);
    return bytes;
}

bool WriteAllTo(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Writes bytes to a new file beside path, then renames it over path.
bool ReplaceFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    const bool written = ::fchmod(fd, mode) == 0 && WriteAllTo(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

bool HoldsLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The path made absolute; as given when the working directory cannot be found.
std::filesystem::path FullPath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path full = path.empty() ? path : std::filesystem::absolute(path, error);
    return error ? path : full;
}

}  // namespace

ProfileWriteError::ProfileWriteError(const std::filesystem::path& path)
    : std::runtime_error("Unable to write to " + FullPath(path).string()) {}

ProfileFile::ProfileFile(std::filesystem::path path) : path_(std::move(path)) {}

bool ProfileFile::Exists() const {
    std::error_code error;
    return std::filesystem::is_regular_file(path_, error);
}

std::optional<std::string> ProfileFile::ReadValue(std::string_view section, std::string_view key,
                                                  std::size_t maxLength) const {
    const std::optional<std::string> bytes = ReadAll(path_);
    if (!bytes) return std::nullopt;
    const std::vector<Line> lines = SplitLines(*bytes);
    const Location where = Find(lines, section, key);
    if (!where.key) return std::nullopt;
    const Line& line = lines[*where.key];
    std::string_view value =
        std::string_view(*bytes).substr(line.valueBegin, line.contentEnd - line.valueBegin);
    value = value.substr(0, value.find('\0'));
    value = Trim(value);
    // Like Windows: a value enclosed in double or single quotes comes without them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, maxLength));
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
    return ReadValue(section, key).value_or(std::string(fallback));
}

void ProfileFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) const {
    if (path_.empty() || HoldsLineBreakOrNul(section) || HoldsLineBreakOrNul(key) ||
        HoldsLineBreakOrNul(value) || section.find(']') != std::string_view::npos ||
        Trim(key).empty() || key.find('=') != std::string_view::npos)
        throw ProfileWriteError(path_);

    // A link stays a link: the file it points to is the one rewritten.
    std::error_code error;
    std::filesystem::path target = path_;
    if (std::filesystem::is_symlink(path_, error)) {
        target = std::filesystem::weakly_canonical(path_, error);
        if (error) throw ProfileWriteError(path_);
    }

    // A file that exists but cannot be read is not replaced: its content would be lost.
    std::string bytes;
    mode_t mode = 0644;
    if (std::filesystem::exists(target, error)) {
        auto old = ReadAll(target);
        if (!old) throw ProfileWriteError(path_);
        bytes = std::move(*old);
        struct stat info {};
        if (::stat(target.c_str(), &info) == 0) mode = info.st_mode & 07777;
    }

    const auto firstNewline = bytes.find('\n');
    const std::string eol =
        firstNewline == std::string::npos || (firstNewline > 0 && bytes[firstNewline - 1] == '\r')
            ? "\r\n"
            : "\n";
    const std::string entry = std::string(Trim(key)) + "=" + std::string(value);

    const std::vector<Line> lines = SplitLines(bytes);
    const Location where = Find(lines, section, key);
    if (where.key) {
        const Line& line = lines[*where.key];
        bytes.replace(line.valueBegin, line.contentEnd - line.valueBegin, value);
    } else if (where.section) {
        // After the section's last non-blank line, so blank separators stay below it.
        std::size_t last = *where.section;
        for (std::size_t i = last + 1; i < where.sectionEnd; ++i) {
            const Line& line = lines[i];
            if (!Trim(std::string_view(bytes).substr(line.contentBegin,
                                                     line.contentEnd - line.contentBegin))
                     .empty())
                last = i;
        }
        const Line& line = lines[last];
        if (line.end == bytes.size() && bytes.back() != '\n')  // last line, no line end
            bytes.insert(line.end, eol + entry);
        else
            bytes.insert(line.end, entry + eol);
    } else {
        if (!bytes.empty() && bytes.back() != '\n') bytes += eol;
        bytes += "[" + std::string(Trim(section)) + "]" + eol + entry + eol;
    }

    if (!ReplaceFile(target, bytes, mode)) throw ProfileWriteError(path_);
}

}  // namespace settings
