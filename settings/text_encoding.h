// The encodings a Config.ini comes in and the conversions the profile file needs without
// Qt: Windows systems write the ANSI code page (GBK on a Chinese system) or, from
// Notepad's "Unicode", UTF-16 with a byte-order mark; Linux editors write UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace settings {

// How a profile file stores its text. An 8-bit file is decided for the whole file: a UTF-8
// byte-order mark, or non-ASCII bytes that are all valid UTF-8, make it UTF-8; any other
// non-ASCII byte makes it GBK. A file of plain ASCII counts as UTF-8: it reads the same
// either way, and a new non-ASCII value written to it as UTF-8 is recognised when read
// back, where a short GBK one could pass for UTF-8. A UTF-16 byte-order mark makes a
// UTF-16 file, and so does UTF-16 without one (as some tools write it): an even length with
// at least half of the two-byte units ASCII characters (every other byte zero).
enum class TextEncoding { kUtf8, kGbk, kUtf16Le, kUtf16Be };

// The byte-order marks.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
inline constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
inline constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// The encoding of a whole file's bytes.
TextEncoding DetectEncoding(std::string_view fileBytes);

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Text converted from UTF-16, and whether converting it back gives the same bytes.
struct Utf16Text {
    std::string utf8;
    bool exact = true;
};

// UTF-16 bytes (no byte-order mark) as UTF-8. Where they are not valid UTF-16, an unpaired
// surrogate becomes U+FFFD and an odd last byte is dropped, and the result is not exact.
Utf16Text Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// Valid UTF-8 as UTF-16 bytes without a byte-order mark.
std::string Utf8ToUtf16(std::string_view utf8, bool bigEndian);

// A value's bytes as UTF-8 text, read in the encoding of its whole file (what every program
// shows): GB18030 in a GBK file (it reads every GBK sequence as GBK does), otherwise UTF-8 (a
// UTF-16 file's values come as UTF-8) without a leading byte-order mark. Each byte that
// begins no valid character shows as U+FFFD.
std::string ValueText(std::string_view bytes, TextEncoding encoding);

}  // namespace settings
