/*
 * Checks the settings text helpers against fixed byte strings: encoding detection for a whole
 * file, UTF-8 validation, UTF-16 conversion in both byte orders with an exactness flag, and
 * decoding of one value given its file's encoding. Each test walks a table of labelled rows and
 * streams the label into every failure, so a failing row names itself.
 */
#include "settings/text_encoding.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using settings::TextEncoding;

// One row: a label printed on failure, the file's bytes, and the encoding DetectEncoding must
// return for them.
struct DetectCase {
    const char* what;
    std::string bytes;
    TextEncoding expected;
};

// The verdict covers the whole input: rows pair bytes that alone would pass for one encoding with
// other lines that decide it, and a leading byte-order mark wins over whatever the following text
// would suggest.
TEST(DetectEncoding, DecidesForTheWholeFile) {
    // Rows holding zero bytes use the s suffix; built from a plain C string they would end at the
    // first zero and lose the rest of the row.
    const DetectCase cases[] = {
        {"plain ASCII", "[Settings]\r\nHost=10.0.0.1\r\n", TextEncoding::kUtf8},
        {"empty", "", TextEncoding::kUtf8},
        {"UTF-8 text", "Title=\xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8\n", TextEncoding::kUtf8},
        {"UTF-8 byte-order mark before GBK bytes", "\xEF\xBB\xBF\xBC\xCC", TextEncoding::kUtf8},
        {"GBK text", "Title=\xBC\xCC\xB5\xE7\xC6\xF7\n", TextEncoding::kGbk},
        // One caption alone would pass for UTF-8; another line of the file shows it is GBK.
        {"GBK caption that passes for UTF-8, beside GBK",
         "CH1=\xCD\xB6\xD3\xB0\nCH2=\xBC\xCC\xB5\xE7\n", TextEncoding::kGbk},
        {"UTF-16 LE", "\xFF\xFE[\0"s, TextEncoding::kUtf16Le},
        {"UTF-16 BE", "\xFE\xFF\0["s, TextEncoding::kUtf16Be},
        {"UTF-16 LE without byte-order mark", "[\0S\0]\0\r\0\n\0"s, TextEncoding::kUtf16Le},
        {"UTF-16 BE without byte-order mark", "\0[\0S\0]"s, TextEncoding::kUtf16Be},
        {"UTF-16 LE without mark, Chinese title", "T\0=\0\xE7\x7E\x35\x75"s,
         TextEncoding::kUtf16Le},
        {"a few NUL bytes in 8-bit text", "[S]\nK=a\0b\n"s, TextEncoding::kUtf8},
        // Lines a save added to an 8-bit file with many zero bytes keep it 8-bit.
        {"8-bit lines after text with zero bytes", "\xBB[\0S\0]\0K\0=\0\r\0\n[New]\nK=v\n"s,
         TextEncoding::kGbk},
        // The mark decides, also before text that would pass for UTF-16 without one.
        {"UTF-8 byte-order mark before UTF-16-looking text", "\xEF\xBB\xBF\x06\0[\0S\0]\0\r\0\n"s,
         TextEncoding::kUtf8},
    };
    for (const DetectCase& c : cases)
        EXPECT_EQ(settings::DetectEncoding(c.bytes), c.expected) << c.what;
}

TEST(IsValidUtf8, RefusesMalformedSequences) {
    // These rows are C strings, so each ends at its first zero byte and none can test one; the
    // empty string is among the valid inputs.
    for (const char* valid :
         {"", "abc", "\xC2\xA0", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"})
        EXPECT_TRUE(settings::IsValidUtf8(valid)) << valid;
    const char* invalid[] = {
        "\x80",              // continuation without a lead
        "\xC0\xAF",          // overlong "/"
        "\xE0\x80\xAF",      // overlong
        "\xED\xA0\x80",      // surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xE4\xB8",          // cut short
        "\xF8\x88\x80\x80\x80",
    };
    for (const char* bytes : invalid) EXPECT_FALSE(settings::IsValidUtf8(bytes)) << bytes;
}

// One row: a label, the UTF-16 bytes in little-endian order, and the UTF-8 that conversion must
// give; the big-endian form is derived in the test.
struct Utf16Case {
    const char* what;
    std::string littleEndian;
    std::string utf8;
};

TEST(Utf16, ConvertsBothWaysInBothByteOrders) {
    // The NUL row checks that a zero code unit converts as a character both ways instead of ending
    // the text.
    const Utf16Case cases[] = {
        {"ASCII", "K\0=\0"s, "K="},
        {"Chinese", "\x95\x62\x71\x5F"s, "\xE6\x8A\x95\xE5\xBD\xB1"},
        {"surrogate pair", "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        {"NUL", "\0\0"s, "\0"s},
    };
    for (const Utf16Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bigEndian = c.littleEndian;
        // Swapping each byte pair gives the big-endian input; the i + 1 bound leaves an odd last
        // byte alone, so for four bytes i takes 0 and 2, swapping bytes 0 and 1, then 2 and 3.
        for (std::size_t i = 0; i + 1 < bigEndian.size(); i += 2)
            std::swap(bigEndian[i], bigEndian[i + 1]);
        // Both byte orders must give the same UTF-8 with exact set, and encoding that UTF-8 back
        // must reproduce each input byte for byte, so every row is a lossless round trip.
        const settings::Utf16Text little = settings::Utf16ToUtf8(c.littleEndian, false);
        const settings::Utf16Text big = settings::Utf16ToUtf8(bigEndian, true);
        EXPECT_EQ(little.utf8, c.utf8);
        EXPECT_TRUE(little.exact);
        EXPECT_EQ(big.utf8, c.utf8);
        EXPECT_TRUE(big.exact);
        EXPECT_EQ(settings::Utf8ToUtf16(c.utf8, false), c.littleEndian);
        EXPECT_EQ(settings::Utf8ToUtf16(c.utf8, true), bigEndian);
    }
}

// Malformed input still yields text: the rows expect an odd trailing byte dropped and one
// replacement character per unpaired surrogate, keeping the letters around it, with exact false
// each time so a caller can tell a lossy read from a clean one.
TEST(Utf16, MalformedTextIsReadButNotExact) {
    // The three UTF-8 bytes of U+FFFD, the Unicode replacement character.
    const std::string replacement = "\xEF\xBF\xBD";
    const Utf16Case cases[] = {
        {"odd byte count", "A\0B"s, "A"},
        {"lone high surrogate at the end", "A\0\x3D\xD8"s, "A" + replacement},
        {"lone low surrogate",
         "\x00\xDE"
         "A\0"s,
         replacement + "A"},
        {"two low surrogates, which make no pair", "\x00\xDC\x00\xDC"s, replacement + replacement},
        {"high surrogate before a letter",
         "\x3D\xD8"
         "A\0"s,
         replacement + "A"},
    };
    for (const Utf16Case& c : cases) {
        const settings::Utf16Text text = settings::Utf16ToUtf8(c.littleEndian, false);
        EXPECT_EQ(text.utf8, c.utf8) << c.what;
        EXPECT_FALSE(text.exact) << c.what;
    }
}

}  // namespace

namespace {

// ValueText turns one value's raw bytes into UTF-8 given the encoding found for its file. The rows
// expect GBK read through GB18030's four-byte forms, a UTF-8 byte-order mark removed, each byte
// with no character in the given encoding replaced, a cut-off last character replaced once, and a
// UTF-16 file's value passed through, as it already arrives as UTF-8.
TEST(ValueText, ReadsTheValueInItsFilesEncoding) {
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string relay = "\xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8";  // three characters
    const struct {
        const char* what;
        std::string bytes;
        TextEncoding encoding;
        std::string text;
    } cases[] = {
        {"GBK", "\xBC\xCC\xB5\xE7\xC6\xF7", TextEncoding::kGbk, relay},
        {"GBK bytes that pass for UTF-8", "\xCD\xB6\xD3\xB0", TextEncoding::kGbk,
         "\xE6\x8A\x95\xE5\xBD\xB1"},
        {"beyond GBK, in GB18030's four bytes", "\x94\x39\xFC\x36", TextEncoding::kGbk,
         "\xF0\x9F\x98\x80"},
        {"bytes GBK has no character for", "A\x80\xFF", TextEncoding::kGbk,
         "A" + replacement + replacement},
        {"a GBK character cut short", "\xBC\xCC\xB5", TextEncoding::kGbk,
         "\xE7\xBB\xA7" + replacement},
        {"UTF-8", relay, TextEncoding::kUtf8, relay},
        {"UTF-8 without its byte-order mark", "\xEF\xBB\xBFPump", TextEncoding::kUtf8, "Pump"},
        {"bytes UTF-8 has no character for", "A\xBC\xCC", TextEncoding::kUtf8,
         "A" + replacement + replacement},
        {"a UTF-16 file's value, handed over as UTF-8", relay, TextEncoding::kUtf16Be, relay},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings::ValueText(c.bytes, c.encoding), c.text) << c.what;
}

}  // namespace
