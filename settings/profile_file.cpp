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

// Blanks around names and values.
constexpr std::string_view kBlanks = " \t";
// A line ends at CR LF, LF or a CR alone.
constexpr std::string_view kLineEnds = "\r\n";
// Temporary files are ".<name>" + kTempMarker + six letters or digits (mkstemp's pattern):
// a name no person gives a file, so the clean-up never takes someone's own file.
constexpr std::string_view kTempMarker = ".~saving~";
constexpr std::string_view kTempSuffix = "XXXXXX";
// A temporary file this old was left by a writer that died.
constexpr auto kStaleAge = std::chrono::minutes(1);
// Mode of a file the first save creates.
constexpr mode_t kNewFileMode = 0644;
// Longest chain of symbolic links followed to the file (the kernel's own limit).
constexpr int kMaxLinkHops = 40;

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

// True when a failed open means nothing is there (rather than something unreadable).
bool NothingThere(int error) {
    return error == ENOENT || error == ENOTDIR;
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

// "." + the file's name + kTempMarker: what every temporary file of path starts with.
std::string TempPrefix(const std::filesystem::path& path) {
    return "." + path.filename().string() + std::string(kTempMarker);
}

// The file path names: path itself, or the end of its chain of symbolic links, which need
// not exist (a dangling link). nullopt for a loop or a chain that cannot be read.
std::optional<std::filesystem::path> FinalTarget(std::filesystem::path path) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error) return std::nullopt;
        path = next.is_absolute() ? next : FolderOf(path) / next;
    }
    return std::nullopt;
}

enum class ReplaceResult { kDone, kNoNewFile, kFailed };

// Writes bytes to a new file beside path, gives it the old file's owner, group and mode
// (kNewFileMode when there is no old file), syncs it and renames it over path. kNoNewFile
// when the folder takes no new file or the owner or group cannot be given. The temporary
// file goes again when anything fails.
ReplaceResult ReplaceFile(const std::filesystem::path& path, std::string_view bytes,
                          const struct stat* old) {
    const std::filesystem::path folder = FolderOf(path);
    std::string temp = (folder / (TempPrefix(path) + std::string(kTempSuffix))).string();
    UniqueFd fd(::mkstemp(temp.data()));
    if (!fd.Valid())
        return errno == EACCES || errno == EPERM ? ReplaceResult::kNoNewFile
                                                 : ReplaceResult::kFailed;
    auto giveUp = [&](ReplaceResult result) {
        fd.Close();
        ::unlink(temp.c_str());
        return result;
    };
    // The owner first: a change of owner clears the set-id bits that the mode then restores.
    // Not allowed (EPERM), or an owner this user namespace cannot name (EINVAL): the old
    // file itself keeps them.
    if (old && ::fchown(fd.Get(), old->st_uid, old->st_gid) != 0)
        return giveUp(ReplaceResult::kNoNewFile);
    const bool written = ::fchmod(fd.Get(), old ? old->st_mode & 07777 : kNewFileMode) == 0 &&
                         WriteAllAt(fd.Get(), bytes, 0) && ::fsync(fd.Get()) == 0;
    if (!written) return giveUp(ReplaceResult::kFailed);
    if (fd.Close() && ::rename(temp.c_str(), path.c_str()) == 0) {
        SyncFolder(folder);
        return ReplaceResult::kDone;
    }
    ::unlink(temp.c_str());
    return ReplaceResult::kFailed;
}

// The file rewritten through fd where no new file can take its place. A failed write puts
// the old bytes back as far as the disk allows.
bool RewriteInPlace(int fd, std::string_view bytes, std::string_view old) {
    if (Overwrite(fd, bytes)) return true;
    Overwrite(fd, old);
    return false;
}

// Removes temporary files of path's own pattern beside it that the saving user owns and
// that are older than kStaleAge.
void RemoveStaleTemporaries(const std::filesystem::path& path) {
    const std::string prefix = TempPrefix(path);
    const auto oldest = std::chrono::system_clock::now() - kStaleAge;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(FolderOf(path), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + kTempSuffix.size() || !name.starts_with(prefix) ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; }))
            continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid() &&
            std::chrono::system_clock::from_time_t(info.st_mtime) < oldest)
            ::unlink(entry.path().c_str());
    }
}

// The path made absolute; as given when the working directory cannot be found.
std::filesystem::path FullPath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path full = path.empty() ? path : std::filesystem::absolute(path, error);
    return error ? path : full;
}

}  // namespace

ProfileWriteError::ProfileWriteError(const std::filesystem::path& path, Reason reason)
    : std::runtime_error("Unable to write to " + FullPath(path).string() +
                         (reason == Reason::kNotText ? ": the file cannot be read as text" : "")),
      reason_(reason) {}

std::string ReadFailureMessage(const std::filesystem::path& path) {
    return "Unable to read " + FullPath(path).string();
}

ProfileDocument::ProfileDocument(std::string fileBytes) : encoding_(DetectEncoding(fileBytes)) {
    if (encoding_ == TextEncoding::kUtf16Le || encoding_ == TextEncoding::kUtf16Be) {
        const bool bigEndian = encoding_ == TextEncoding::kUtf16Be;
        const std::string_view bom = bigEndian ? kUtf16BeBom : kUtf16LeBom;
        if (std::string_view(fileBytes).starts_with(bom)) utf16Bom_ = bom;
        Utf16Text text =
            Utf16ToUtf8(std::string_view(fileBytes).substr(utf16Bom_.size()), bigEndian);
        text_ = std::move(text.utf8);
        faithful_ = text.exact;
    } else {
        text_ = std::move(fileBytes);
    }

    const std::string_view bytes = text_;
    for (std::size_t pos = 0; pos < bytes.size();) {
        Line line;
        line.contentBegin = pos;
        const auto lineEnd = bytes.find_first_of(kLineEnds, pos);
        line.contentEnd = lineEnd == std::string_view::npos ? bytes.size() : lineEnd;
        line.end = lineEnd == std::string_view::npos           ? bytes.size()
                   : bytes.substr(lineEnd).starts_with("\r\n") ? lineEnd + 2
                                                               : lineEnd + 1;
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
    const auto first = text_.find_first_of(kLineEnds);
    if (first == std::string::npos) return "\r\n";
    const auto line = std::string_view(text_).substr(first);
    return std::string(line.starts_with("\r\n") ? line.substr(0, 2) : line.substr(0, 1));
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
        // The last line has no line end.
        const bool endsOpen = !text_.empty() && kLineEnds.find(text_.back()) == std::string::npos;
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
            return std::string(utf16Bom_) + Utf8ToUtf16(text, false);
        case TextEncoding::kUtf16Be:
            return std::string(utf16Bom_) + Utf8ToUtf16(text, true);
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
    return ReadOrWhyNot().document;
}

ProfileFile::ReadResult ProfileFile::ReadOrWhyNot() const {
    ReadResult result;
    // O_NONBLOCK: a FIFO in the file's place must not hang us.
    const UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) {
        result.unreadable = !NothingThere(errno);
        return result;
    }
    std::optional<std::string> bytes = ReadFrom(fd.Get());
    if (bytes)
        result.document.emplace(std::move(*bytes));
    else
        result.unreadable = true;
    return result;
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

    // A link stays a link: the file at the end of its chain is the one rewritten (or
    // created, when the link dangles).
    const std::optional<std::filesystem::path> target = FinalTarget(path_);
    if (!target) throw ProfileWriteError(path_);

    // One open both reads the old file and shows that it may be written: a file that exists
    // but may not be written (or read, which would lose its content) is refused.
    const UniqueFd existing(::open(target->c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (!existing.Valid() && errno != ENOENT) throw ProfileWriteError(path_);
    std::string old;
    struct stat info {};
    if (existing.Valid()) {
        std::optional<std::string> bytes = ReadFrom(existing.Get());
        if (!bytes || ::fstat(existing.Get(), &info) != 0) throw ProfileWriteError(path_);
        // Read-only is a property of the file, as on Windows: no write permission bit for
        // anyone refuses every saver, also root, whom the open above lets through.
        if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) throw ProfileWriteError(path_);
        old = std::move(*bytes);
    }

    const ProfileDocument document(old);
    if (!document.IsText()) throw ProfileWriteError(path_, ProfileWriteError::Reason::kNotText);
    const std::optional<std::string> bytes = document.WithEntries(section, entries);
    if (!bytes) throw ProfileWriteError(path_);
    // A new file would leave the other names of a hard-linked file with the old text.
    const ReplaceResult replaced =
        existing.Valid() && info.st_nlink > 1
            ? ReplaceResult::kNoNewFile
            : ReplaceFile(*target, *bytes, existing.Valid() ? &info : nullptr);
    switch (replaced) {
        case ReplaceResult::kDone:
            break;
        case ReplaceResult::kNoNewFile:
            if (!existing.Valid() || !RewriteInPlace(existing.Get(), *bytes, old))
                throw ProfileWriteError(path_);
            break;
        case ReplaceResult::kFailed:
            throw ProfileWriteError(path_);
    }
    RemoveStaleTemporaries(*target);
}

}  // namespace settings
