#include "settings/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace settings {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t unit) {
    return unit >= kSurrogateFirst && unit <= kSurrogateLast;
}

// Decodes one UTF-8 sequence at bytes[pos]; advances pos. nullopt when malformed.
std::optional<char32_t> NextUtf8(std::string_view bytes, std::size_t& pos) {
    const auto lead = static_cast<std::uint8_t>(bytes[pos]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;  // below it the form is overlong
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (bytes.size() - pos < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(bytes[pos + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < smallest || value > kMaxCodePoint || IsSurrogate(value)) return std::nullopt;
    pos += length;
    return value;
}

void AppendUtf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

void AppendUtf16Unit(std::string& out, char32_t unit, bool bigEndian) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

bool IsAsciiCharacter(char byte) {
    const auto value = static_cast<std::uint8_t>(byte);
    return value != 0 && value < 0x80;
}

// UTF-16 without a byte-order mark: an even length and at least half of the code units
// ASCII characters, whose zero byte is on the same side. 8-bit text never holds that many
// NUL bytes.
std::optional<TextEncoding> MarklessUtf16(std::string_view bytes) {
    if (bytes.empty() || bytes.size() % 2 != 0) return std::nullopt;
    std::size_t little = 0;  // units that read as ASCII in little-endian order
    std::size_t big = 0;
    for (std::size_t pos = 0; pos < bytes.size(); pos += 2) {
        if (IsAsciiCharacter(bytes[pos]) && bytes[pos + 1] == '\0') ++little;
        if (bytes[pos] == '\0' && IsAsciiCharacter(bytes[pos + 1])) ++big;
    }
    // A line end shares its unit with a zero byte in UTF-16 text; one that does not is 8-bit
    // text (such as a line a save added), however many zero bytes the rest holds.
    for (std::size_t pos = 0; pos < bytes.size(); ++pos)
        if ((bytes[pos] == '\n' || bytes[pos] == '\r') && bytes[pos ^ 1] != '\0')
            return std::nullopt;
    const std::size_t half = (bytes.size() / 2 + 1) / 2;
    if (little >= half && little > big) return TextEncoding::kUtf16Le;
    if (big >= half && big > little) return TextEncoding::kUtf16Be;
    return std::nullopt;
}

// GB18030 bytes as UTF-8, each byte that begins no valid sequence as U+FFFD.
std::string Gb18030ToUtf8(std::string_view bytes) {
    std::string out;
    const iconv_t converter = ::iconv_open("UTF-8", "GB18030");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // No converter on this system: ASCII stays, the rest cannot be read.
        for (const char c : bytes)
            AppendUtf8(
                out, static_cast<std::uint8_t>(c) < 0x80 ? static_cast<char32_t>(c) : kReplacement);
        return out;
    }
    std::string input(bytes);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[256];
    while (inLeft > 0) {
        char* next = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t done = ::iconv(converter, &in, &inLeft, &next, &room);
        out.append(buffer, static_cast<std::size_t>(next - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            AppendUtf8(out, kReplacement);  // malformed or cut short: skip one byte
            ++in;
            --inLeft;
        }
    }
    ::iconv_close(converter);
    return out;
}

}  // namespace

TextEncoding DetectEncoding(std::string_view fileBytes) {
    if (fileBytes.starts_with(kUtf16LeBom)) return TextEncoding::kUtf16Le;
    if (fileBytes.starts_with(kUtf16BeBom)) return TextEncoding::kUtf16Be;
    // A byte-order mark says what the file is; only a file without one is guessed.
    if (fileBytes.starts_with(kUtf8Bom)) return TextEncoding::kUtf8;
    if (const std::optional<TextEncoding> utf16 = MarklessUtf16(fileBytes)) return *utf16;
    if (IsValidUtf8(fileBytes)) return TextEncoding::kUtf8;
    return TextEncoding::kGbk;
}

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();)
        if (!NextUtf8(bytes, pos)) return false;
    return true;
}

Utf16Text Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    auto unitAt = [&](std::size_t pos) {
        const auto first = static_cast<std::uint8_t>(bytes[pos]);
        const auto second = static_cast<std::uint8_t>(bytes[pos + 1]);
        return static_cast<char32_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    Utf16Text text;
    text.exact = bytes.size() % 2 == 0;
    text.utf8.reserve(bytes.size());
    for (std::size_t pos = 0; pos + 1 < bytes.size(); pos += 2) {
        char32_t value = unitAt(pos);
        if (IsSurrogate(value)) {
            // A high surrogate followed by a low one; anything else is malformed.
            const char32_t low = pos + 3 < bytes.size() ? unitAt(pos + 2) : 0;
            if (value < kLowSurrogateFirst && low >= kLowSurrogateFirst && low <= kSurrogateLast) {
                value = 0x10000 + ((value - kSurrogateFirst) << 10) + (low - kLowSurrogateFirst);
                pos += 2;
            } else {
                value = kReplacement;
                text.exact = false;
            }
        }
        AppendUtf8(text.utf8, value);
    }
    return text;
}

std::string Utf8ToUtf16(std::string_view utf8, bool bigEndian) {
    std::string out;
    out.reserve(utf8.size() * 2);
    for (std::size_t pos = 0; pos < utf8.size();) {
        // Callers pass valid UTF-8; a malformed byte would become U+FFFD.
        const std::optional<char32_t> next = NextUtf8(utf8, pos);
        char32_t value = kReplacement;
        if (next)
            value = *next;
        else
            ++pos;
        if (value >= 0x10000) {
            value -= 0x10000;
            AppendUtf16Unit(out, kSurrogateFirst + (value >> 10), bigEndian);
            AppendUtf16Unit(out, kLowSurrogateFirst + (value & 0x3FF), bigEndian);
        } else {
            AppendUtf16Unit(out, value, bigEndian);
        }
    }
    return out;
}

std::string ValueText(std::string_view bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::kGbk) return Gb18030ToUtf8(bytes);
    if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        if (NextUtf8(bytes, pos)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            AppendUtf8(out, kReplacement);
            ++pos;
        }
    }
    return out;
}

}  // namespace settings
