// Reading the service's replies: the XML document element's text, the command result code,
// the reason texts, and which state texts confirm a pending command.
#include <gtest/gtest.h>

#include "cloud/command_confirmation.h"
#include "cloud/result_reasons.h"
#include "cloud/web_command.h"
#include "cloud/web_controller.h"
#include "cloud/xml_reply.h"

namespace cloud {
namespace {

// A body yields text only when it is well-formed XML with one document element that holds nothing
// but text. Entities and CDATA are resolved, and a comment after the element is ignored. A body
// declared ISO-8859-1 comes back as UTF-8, so byte E9 becomes C3 A9. An empty element gives
// nullopt, not "".
TEST(XmlReplyTest, TextOfTheDocumentElement) {
    const struct {
        const char* body;
        std::optional<std::string> text;
    } cases[] = {
        {"<string xmlns=\"http://schemas.microsoft.com/2003/10/Serialization/\">00000000</string>",
         "00000000"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<string>4004</string>\n", "4004"},
        {"<string>a&lt;b&amp;c</string>", "a<b&c"},
        {"<string><![CDATA[?]]></string>", "?"},
        {"<string>0</string><!-- note -->", "0"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><s>\xE9</s>", "\xC3\xA9"},
        {"", std::nullopt},
        {"00000000", std::nullopt},           // not XML
        {"<string>0000", std::nullopt},       // not closed
        {"<string>0</strin>", std::nullopt},  // mismatched
        {"<string/>", std::nullopt},          // no text node
        {"<string></string>", std::nullopt},  // no text node
        {"<a><b>1</b></a>", std::nullopt},    // element, not text
        {"<a>1<b/>2</a>", std::nullopt},      // mixed content
        {"<a>1</a><b>2</b>", std::nullopt},   // two document elements
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DocumentElementText(c.body), c.text) << c.body;
    }
}

// An optional sign, decimal digits and surrounding whitespace are accepted. Negative values wrap
// into uint32: "-1" gives 4294967295 and "-2147483648" gives 2147483648. Anything outside
// -2147483648 to 4294967295 is rejected, as are hex, inner spaces and a lone or doubled sign.
TEST(ResultCodeTest, DecimalIntegersOnly) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> code;
    } cases[] = {
        {"0", 0u},
        {"4004", 4004u},
        {" 4001\r\n", 4001u},
        {"+7", 7u},
        {"-1", 4294967295u},
        {"4294967295", 4294967295u},
        {"-2147483648", 2147483648u},
        {"4294967296", std::nullopt},
        {"-2147483649", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseResultCode(c.text), c.code) << '"' << c.text << '"';
    }
}

// Exactly seven codes have a reason text. Any other code, including neighbours such as 3000, 3003
// and 4006, gives an empty text and no ResultReason.
TEST(ErrorTextTest, ReasonTexts) {
    EXPECT_EQ(TWebController::ErrorText(3001), "控制端网络操作失败");
    EXPECT_EQ(TWebController::ErrorText(3002), "控制端系统忙");
    EXPECT_EQ(TWebController::ErrorText(4001), "指令错误");
    EXPECT_EQ(TWebController::ErrorText(4002), "目标模块未注册");
    EXPECT_EQ(TWebController::ErrorText(4003), "前一条指令尚未完成");
    EXPECT_EQ(TWebController::ErrorText(4004), "目标模块不在线");
    EXPECT_EQ(TWebController::ErrorText(4005), "服务器内部错误");
    for (const std::uint32_t code : {0u, 3000u, 3003u, 4000u, 4006u, 4100u, 4294967295u}) {
        EXPECT_EQ(TWebController::ErrorText(code), "") << code;
        EXPECT_EQ(FindResultReason(code), nullptr) << code;
    }
}

// The reason table and ErrorText must agree on each code's text, and each entry also carries
// non-empty words.
TEST(ErrorTextTest, EveryCodeWithATextHasEnglishWordsToo) {
    for (const std::uint32_t code : {3001u, 3002u, 4001u, 4002u, 4003u, 4004u, 4005u}) {
        const ResultReason* reason = FindResultReason(code);
        ASSERT_NE(reason, nullptr) << code;
        EXPECT_EQ(reason->text, TWebController::ErrorText(code)) << code;
        EXPECT_NE(std::string(reason->words), "") << code;
    }
}

// The first character is '1' for on or '2' for off, and the second names the channel: 1 to 9, then
// A to G for 10 to 16. "11" is confirmed once the first character of the state is '1'. A channel
// beyond the state's length never confirms. X accepts any difference from the state at accept
// time, and a state of a different length counts as a difference. Characters after the second one
// are ignored.
TEST(ConfirmationTest, StateTextsThatConfirmACommand) {
    const std::string off16(16, '0');
    const std::string on16(16, '1');
    const struct {
        const char* command;
        std::string stateAtAccept;
        std::string state;
        bool confirmed;
    } cases[] = {
        {"11", off16, "10000000", true},
        {"11", off16, "01000000", false},
        {"21", on16, "01111111", true},
        {"21", on16, "10000000", false},
        {"19", off16, "0000000010000000", true},
        {"19", off16, "11111111", false},  // channel 9 lies beyond an 8-character state
        {"1G", off16, "0000000000000001", true},
        {"1G", off16, "1111111111111110", false},
        {"2A", on16, "1111111110111111", true},
        {"11*", off16, "10000000", true},  // suffixes do not matter
        {"1X", "00000000", "00000000", false},
        {"1X", "00000000", "00100000", true},   // any change, whichever channel
        {"1X*", "11111111", "11111110", true},  // even one that went the other way
        {"2X", "11111111", "1111111111111111", true},
        {"10", off16, on16, false},  // no such channel
        {"1H", off16, on16, false},
        {"1", off16, on16, false},
        {"", off16, on16, false},
    };
    // Calls go in the order Expect, Check, Confirmed. A new object per case keeps one case's
    // confirmation from carrying into the next.
    for (const auto& c : cases) {
        CommandConfirmation confirmation;
        confirmation.Expect(c.command, c.stateAtAccept);
        confirmation.Check(c.state);
        EXPECT_EQ(confirmation.Confirmed(), c.confirmed)
            << c.command << " accepted at " << c.stateAtAccept << ", state " << c.state;
    }
}

TEST(ConfirmationTest, OnlyWhileACommandIsExpectedAndUntilCleared) {
    CommandConfirmation confirmation;
    // A Check with no command expected records nothing.
    confirmation.Check("11111111");
    EXPECT_FALSE(confirmation.Confirmed());

    confirmation.Expect("11", "00000000");
    confirmation.Check("10000000");
    confirmation.Check("00000000");  // a later state does not take a confirmation back
    EXPECT_TRUE(confirmation.Confirmed());

    // Clear also drops the expected command, so the matching state after it confirms nothing.
    confirmation.Clear();
    EXPECT_FALSE(confirmation.Confirmed());
    confirmation.Check("10000000");
    EXPECT_FALSE(confirmation.Confirmed());
}

}  // namespace
}  // namespace cloud
