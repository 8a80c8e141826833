/*
 * Tests the settings text conversions. DecodeConfigText turns stored bytes into a QString in the
 * file's TextEncoding, and EncodeConfigText turns that text back into bytes. ConfigTextBytes picks
 * the bytes to store for an edited value, and MessageText turns a raw byte message into display
 * text. Each table row is checked in both directions, so a decode that is right still fails the
 * test if the encode gives different bytes.
 */
#include "settings/config_text.h"

#include <gtest/gtest.h>

namespace {

using settings::TextEncoding;

// One round-trip row: the bytes as stored, the file's encoding, and the text they must decode to.
// `what` names the row in failure output.
struct TextCase {
    const char* what;
    std::string bytes;
    TextEncoding encoding;
    QString text;
};

TEST(ConfigText, DecodesInTheFilesEncodingAndEncodesBack) {
    const TextCase cases[] = {
        {"UTF-8", "\xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8", TextEncoding::kUtf8,
         QString::fromUtf8("继电器")},
        {"GBK", "\xBC\xCC\xB5\xE7\xC6\xF7", TextEncoding::kGbk, QString::fromUtf8("继电器")},
        // Valid UTF-8 by chance ("ͶӰ"), but the file is GBK.
        {"GBK that passes for UTF-8", "\xCD\xB6\xD3\xB0", TextEncoding::kGbk,
         QString::fromUtf8("投影")},
        {"UTF-16 files hand over UTF-8", "\xE6\x8A\x95\xE5\xBD\xB1", TextEncoding::kUtf16Le,
         QString::fromUtf8("投影")},
        {"ASCII", "Pump 1", TextEncoding::kGbk, QStringLiteral("Pump 1")},
        {"empty", "", TextEncoding::kUtf8, QString()},
        // A character GBK lacks is stored in GB18030's four bytes.
        {"beyond GBK", "\x94\x39\xFC\x36", TextEncoding::kGbk, QString::fromUtf8("\U0001F600")},
    };
    for (const TextCase& c : cases) {
        // Both expectations share one loop, so the trace attaches the row's name to whichever of
        // them fails.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(settings::DecodeConfigText(c.bytes, c.encoding), c.text);
        // By the kUtf16Le row, encoding for that file gives UTF-8 bytes, not UTF-16.
        EXPECT_EQ(settings::EncodeConfigText(c.text, c.encoding), c.bytes);
    }
}

// A leading UTF-8 byte order mark is dropped from the decoded text.
TEST(ConfigText, ByteOrderMarkIsNotShown) {
    EXPECT_EQ(settings::DecodeConfigText("\xEF\xBB\xBF"
                                         "CH1",
                                         TextEncoding::kUtf8),
              QStringLiteral("CH1"));
}

TEST(ConfigTextBytes, AnUnchangedTextKeepsItsBytes) {
    // Bytes GBK has no character for show as U+FFFD; only an unchanged text keeps them.
    const std::string stored = "\xBC\xCC\xFF";
    // The last stored byte has no GBK character, so the decoded text holds a replacement character
    // and cannot encode back to the same bytes.
    const QString shown = settings::DecodeConfigText(stored, TextEncoding::kGbk);
    // Handing back the very text that was decoded returns the stored bytes untouched.
    EXPECT_EQ(settings::ConfigTextBytes(shown, stored, TextEncoding::kGbk), stored);
    // A changed text is encoded afresh in the encoding passed in, whatever the old bytes were; the
    // kUtf8 call below shows the same for UTF-8.
    EXPECT_EQ(settings::ConfigTextBytes(QString::fromUtf8("继电器"), stored, TextEncoding::kGbk),
              "\xBC\xCC\xB5\xE7\xC6\xF7");
    EXPECT_EQ(settings::ConfigTextBytes(QString::fromUtf8("继"), stored, TextEncoding::kUtf8),
              "\xE7\xBB\xA7");
}

TEST(MessageText, ShowsAPathInGbkBytesAsItsCharacters) {
    // The first path is in GBK bytes and the second in UTF-8 bytes, and both come out as their
    // characters.
    EXPECT_EQ(settings::MessageText("Unable to write to /home/\xB2\xE2\xCA\xD4/Config.ini"),
              QString::fromUtf8("Unable to write to /home/测试/Config.ini"));
    EXPECT_EQ(settings::MessageText("Unable to read /home/\xE6\xB5\x8B/Config.ini"),
              QString::fromUtf8("Unable to read /home/测/Config.ini"));
}

}  // namespace
