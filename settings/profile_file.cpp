#include "settings/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <iterator>

#include "platform/unique_fd.h"

namespace settings {

namespace {

using platform::UniqueFd;

// A stray carriage return (one not ending a line) counts as a blank: it must not make a
// name differ from the same name on a line of its own.
constexpr std::string_view kBlanks = " \t\r";
// mkstemp's pattern: six letters or digits after the name.
constexpr std::string_view kTempSuffix = "XXXXXX";
// A temporary file this old was left by a writer that died.
constexpr auto kStaleAge = std::chrono::minutes(1);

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

bool HoldsLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The value as written: inside double quotes when the reader would otherwise drop blanks at
// its edges or a pair of quotes around it.
std::string StoredValue(std::string_view value) {
    const bool blankEdge =
        !value.empty() && (kBlanks.find(value.front()) != std::string_view::npos ||
                           kBlanks.find(value.back()) != std::string_view::npos);
    const bool quotePair = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                           value.back() == value.front();
    if (blankEdge || quotePair) return "\"" + std::string(value) + "\"";
    return std::string(value);
}

// Everything an open regular file holds; nullopt when it is no regular file or a read fails.
std::optional<std::string> ReadFrom(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0)
            return bytes;
        else if (errno != EINTR)
            return std::nullopt;
    }
}

// The whole file, or nullopt when it is missing, not a regular file or unreadable.
std::optional<std::string> ReadAll(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO in the file's place must not hang us.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) return std::nullopt;
    return ReadFrom(fd.Get());
}

bool WriteAllAt(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
        offset += put;
    }
    return true;
}

// Makes the file hold exactly bytes, on disk.
bool Overwrite(int fd, std::string_view bytes) {
    return WriteAllAt(fd, bytes, 0) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
           ::fsync(fd) == 0;
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : ".";
}

// Puts a rename on disk. Best effort: some file systems cannot sync a folder, and the new
// file is in place by then.
void SyncFolder(const std::filesystem::path& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) ::fsync(fd.Get());
}

enum class ReplaceResult { kDone, kFolderRefused, kFailed };

// Writes bytes to a new file beside path, syncs it and renames it over path; the temporary
// file goes again when anything fails.
ReplaceResult ReplaceFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    const std::filesystem::path folder = FolderOf(path);
    std::string temp =
        (folder / ("." + path.filename().string() + "." + std::string(kTempSuffix))).string();
    UniqueFd fd(::mkstemp(temp.data()));
    if (!fd.Valid())
        return errno == EACCES || errno == EPERM ? ReplaceResult::kFolderRefused
                                                 : ReplaceResult::kFailed;
    const bool written =
        ::fchmod(fd.Get(), mode) == 0 && WriteAllAt(fd.Get(), bytes, 0) && ::fsync(fd.Get()) == 0;
    if (fd.Close() && written && ::rename(temp.c_str(), path.c_str()) == 0) {
        SyncFolder(folder);
        return ReplaceResult::kDone;
    }
    ::unlink(temp.c_str());
    return ReplaceResult::kFailed;
}

// The file rewritten through fd where its folder takes no new file. A failed write puts the
// old bytes back as far as the disk allows.
bool RewriteInPlace(int fd, std::string_view bytes, std::string_view old) {
    if (Overwrite(fd, bytes)) return true;
    Overwrite(fd, old);
    return false;
}

// Removes ".<name>.XXXXXX" files beside path that are older than kStaleAge.
void RemoveStaleTemporaries(const std::filesystem::path& path) {
    const std::string prefix = "." + path.filename().string() + ".";
    const auto oldest = std::filesystem::file_time_type::clock::now() - kStaleAge;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(FolderOf(path), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + kTempSuffix.size() || !name.starts_with(prefix) ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; }))
            continue;
        std::error_code entryError;
        if (entry.symlink_status(entryError).type() == std::filesystem::file_type::regular &&
            entry.last_write_time(entryError) < oldest && !entryError)
            std::filesystem::remove(entry.path(), entryError);
    }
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

ProfileDocument::ProfileDocument(std::string fileBytes) : encoding_(DetectEncoding(fileBytes)) {
    if (encoding_ == TextEncoding::kUtf16Le || encoding_ == TextEncoding::kUtf16Be) {
        Utf16Text text = Utf16ToUtf8(std::string_view(fileBytes).substr(kUtf16LeBom.size()),
                                     encoding_ == TextEncoding::kUtf16Be);
        text_ = std::move(text.utf8);
        faithful_ = text.exact;
    } else {
        text_ = std::move(fileBytes);
    }

    const std::string_view bytes = text_;
    for (std::size_t pos = 0; pos < bytes.size();) {
        Line line;
        line.contentBegin = pos;
        const auto newline = bytes.find('\n', pos);
        line.end = newline == std::string_view::npos ? bytes.size() : newline + 1;
        line.contentEnd = newline == std::string_view::npos ? bytes.size() : newline;
        if (line.contentEnd > pos && bytes[line.contentEnd - 1] == '\r') --line.contentEnd;
        if (pos == 0 && bytes.starts_with(kUtf8Bom))
            line.contentBegin = std::min(kUtf8Bom.size(), line.contentEnd);

        const std::string_view content = Content(line);
        const std::string_view trimmed = Trim(content);
        std::string_view name;
        if (trimmed.starts_with('[')) {
            // "[name]"; a header without "]" names the section by the rest of the line.
            line.kind = Line::Kind::kSection;
            name = Trim(trimmed.substr(1, trimmed.find(']') - 1));
        } else if (const auto equals = content.find('='); equals != std::string_view::npos) {
            line.kind = Line::Kind::kKey;
            name = Trim(content.substr(0, equals));
            const auto value = content.find_first_not_of(kBlanks, equals + 1);
            line.valueBegin =
                line.contentBegin + (value == std::string_view::npos ? content.size() : value);
        }
        line.nameBegin = name.empty() ? 0 : static_cast<std::size_t>(name.data() - bytes.data());
        line.nameEnd = line.nameBegin + name.size();
        if (line.kind == Line::Kind::kSection) sections_.push_back(lines_.size());
        lines_.push_back(line);
        pos = line.end;
    }
}

std::string_view ProfileDocument::Name(const Line& line) const {
    return std::string_view(text_).substr(line.nameBegin, line.nameEnd - line.nameBegin);
}

std::string_view ProfileDocument::Content(const Line& line) const {
    return std::string_view(text_).substr(line.contentBegin, line.contentEnd - line.contentBegin);
}

ProfileDocument::Location ProfileDocument::Find(std::string_view section,
                                                std::string_view key) const {
    Location where;
    where.sectionEnd = lines_.size();
    const auto header = std::find_if(sections_.begin(), sections_.end(), [&](std::size_t line) {
        return SameName(Name(lines_[line]), section);
    });
    if (header == sections_.end()) return where;
    where.section = *header;
    if (std::next(header) != sections_.end()) where.sectionEnd = *std::next(header);
    for (std::size_t i = *header + 1; i < where.sectionEnd; ++i) {
        if (lines_[i].kind == Line::Kind::kKey && SameName(Name(lines_[i]), key)) {
            where.key = i;
            break;
        }
    }
    return where;
}

std::size_t ProfileDocument::LastFilledLine(const Location& where) const {
    std::size_t last = *where.section;
    for (std::size_t i = last + 1; i < where.sectionEnd; ++i)
        if (!Trim(Content(lines_[i])).empty()) last = i;
    return last;
}

std::string ProfileDocument::LineEnd() const {
    const auto firstNewline = text_.find('\n');
    return firstNewline == std::string::npos ||
                   (firstNewline > 0 && text_[firstNewline - 1] == '\r')
               ? "\r\n"
               : "\n";
}

std::optional<std::string> ProfileDocument::ReadValue(std::string_view section,
                                                      std::string_view key,
                                                      std::size_t maxLength) const {
    const Location where = Find(section, key);
    if (!where.key) return std::nullopt;
    const Line& line = lines_[*where.key];
    std::string_view value =
        std::string_view(text_).substr(line.valueBegin, line.contentEnd - line.valueBegin);
    value = value.substr(0, value.find('\0'));
    value = Trim(value);
    // Like Windows: a value enclosed in double or single quotes comes without them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, maxLength));
}

std::optional<std::string> ProfileDocument::WithEntries(
    std::string_view section, std::span<const ProfileEntry> entries) const {
    if (!faithful_ || HoldsLineBreakOrNul(section) || section.find(']') != std::string_view::npos)
        return std::nullopt;
    for (const ProfileEntry& entry : entries)
        if (HoldsLineBreakOrNul(entry.key) || HoldsLineBreakOrNul(entry.value) ||
            Trim(entry.key).empty() || entry.key.find('=') != std::string_view::npos)
            return std::nullopt;

    // Edits of the text, each against the text as read; a later entry for the same key wins.
    struct Edit {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::string text;
    };
    std::vector<Edit> edits;
    std::vector<ProfileEntry> added;  // keys the section lacks, in the order given
    std::vector<std::string> addedValues;
    std::optional<Location> sectionWhere;
    for (const ProfileEntry& entry : entries) {
        const Location where = Find(section, entry.key);
        if (where.key) {
            const Line& line = lines_[*where.key];
            const auto same = std::find_if(edits.begin(), edits.end(), [&](const Edit& e) {
                return e.begin == line.valueBegin;
            });
            Edit& edit = same != edits.end() ? *same : edits.emplace_back();
            edit = {line.valueBegin, line.contentEnd, StoredValue(entry.value)};
            continue;
        }
        sectionWhere = where;
        const auto same = std::find_if(added.begin(), added.end(), [&](const ProfileEntry& e) {
            return SameName(Trim(e.key), Trim(entry.key));
        });
        if (same != added.end()) {
            addedValues[static_cast<std::size_t>(same - added.begin())] = StoredValue(entry.value);
        } else {
            added.push_back(entry);
            addedValues.push_back(StoredValue(entry.value));
        }
    }

    if (!added.empty()) {
        const std::string eol = LineEnd();
        std::vector<std::string> newLines;
        for (std::size_t i = 0; i < added.size(); ++i)
            newLines.push_back(std::string(Trim(added[i].key)) + "=" + addedValues[i]);
        const bool endsOpen = !text_.empty() && text_.back() != '\n';  // last line has no end
        Edit insert;
        if (sectionWhere->section) {
            // After the section's last non-blank line, so blank separators stay below it.
            insert.begin = lines_[LastFilledLine(*sectionWhere)].end;
            const bool atOpenEnd = endsOpen && insert.begin == text_.size();
            for (const std::string& line : newLines)
                insert.text += atOpenEnd ? eol + line : line + eol;
        } else {
            insert.begin = text_.size();
            insert.text = (endsOpen ? eol : "") + "[" + std::string(Trim(section)) + "]" + eol;
            for (const std::string& line : newLines) insert.text += line + eol;
        }
        insert.end = insert.begin;
        edits.push_back(std::move(insert));  // after a value edit at the same place
    }

    // From the back, so the offsets of the edits still to come stay valid.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string text = text_;
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit)
        text.replace(edit->begin, edit->end - edit->begin, edit->text);

    switch (encoding_) {
        case TextEncoding::kUtf16Le:
            return std::string(kUtf16LeBom) + Utf8ToUtf16(text, false);
        case TextEncoding::kUtf16Be:
            return std::string(kUtf16BeBom) + Utf8ToUtf16(text, true);
        case TextEncoding::kUtf8:
        case TextEncoding::kGbk:
            break;
    }
    return text;
}

ProfileFile::ProfileFile(std::filesystem::path path) : path_(std::move(path)) {}

bool ProfileFile::Exists() const {
    std::error_code error;
    return std::filesystem::is_regular_file(path_, error);
}

std::optional<ProfileDocument> ProfileFile::Read() const {
    std::optional<std::string> bytes = ReadAll(path_);
    if (!bytes) return std::nullopt;
    return ProfileDocument(std::move(*bytes));
}

std::optional<std::string> ProfileFile::ReadValue(std::string_view section, std::string_view key,
                                                  std::size_t maxLength) const {
    const std::optional<ProfileDocument> document = Read();
    if (!document) return std::nullopt;
    return document->ReadValue(section, key, maxLength);
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
    return ReadValue(section, key).value_or(std::string(fallback));
}

void ProfileFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) const {
    const ProfileEntry entry{key, value};
    WriteStrings(section, std::span(&entry, 1));
}

void ProfileFile::WriteStrings(std::string_view section,
                               std::span<const ProfileEntry> entries) const {
    if (path_.empty()) throw ProfileWriteError(path_);

    // A link stays a link: the file it points to is the one rewritten.
    std::error_code error;
    std::filesystem::path target = path_;
    if (std::filesystem::is_symlink(path_, error)) {
        target = std::filesystem::weakly_canonical(path_, error);
        if (error) throw ProfileWriteError(path_);
    }

    // One open both reads the old file and shows that it may be written: a file that exists
    // but may not be written (or read, which would lose its content) is refused.
    const UniqueFd existing(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (!existing.Valid() && errno != ENOENT) throw ProfileWriteError(path_);
    std::string old;
    mode_t mode = 0644;
    if (existing.Valid()) {
        std::optional<std::string> bytes = ReadFrom(existing.Get());
        struct stat info {};
        if (!bytes || ::fstat(existing.Get(), &info) != 0) throw ProfileWriteError(path_);
        old = std::move(*bytes);
        mode = info.st_mode & 07777;
    }

    const std::optional<std::string> bytes = ProfileDocument(old).WithEntries(section, entries);
    if (!bytes) throw ProfileWriteError(path_);
    switch (ReplaceFile(target, *bytes, mode)) {
        case ReplaceResult::kDone:
            break;
        case ReplaceResult::kFolderRefused:
            // A writable file in a folder that takes no new file (a shared install).
            if (!existing.Valid() || !RewriteInPlace(existing.Get(), *bytes, old))
                throw ProfileWriteError(path_);
            break;
        case ReplaceResult::kFailed:
            throw ProfileWriteError(path_);
    }
    RemoveStaleTemporaries(target);
}

}  // namespace settings
