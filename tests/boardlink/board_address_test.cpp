// Which texts can name a board.
#include "boardlink/board_address.h"

#include <gtest/gtest.h>

#include <string>

namespace boardlink {
namespace {

// One row of the table: name becomes the test's name through the generator below, text goes to
// IsBoardAddress, and usable is the expected answer.
struct AddressCase {
    const char* name;
    const char* text;
    bool usable;
};

class BoardAddressRule : public ::testing::TestWithParam<AddressCase> {};

TEST_P(BoardAddressRule, TellsAnAddressThatCanWorkFromOneThatCannot) {
    // Streaming the text adds the address to the failure message, so a failing row is easy to
    // spot.
    EXPECT_EQ(IsBoardAddress(GetParam().text), GetParam().usable) << GetParam().text;
}

// Numeric IPv4 and IPv6, host names with a final dot or non-ASCII labels are usable; blank text,
// spaces, a number above 255, three parts, host:port, a URL, an empty label, a trailing hyphen and
// a 64-character label are not.
INSTANTIATE_TEST_SUITE_P(
    Addresses, BoardAddressRule,
    ::testing::Values(
        AddressCase{"DottedIpv4", "192.168.1.100", true}, AddressCase{"Ipv6Literal", "::1", true},
        AddressCase{"Ipv6Full", "fe80::1:2", true},
        AddressCase{"HostName", "relay-board.local", true},
        AddressCase{"HostNameWithFinalDot", "board.example.", true},
        AddressCase{"InternationalName", "继电器.example", true}, AddressCase{"Blank", "", false},
        AddressCase{"Spaces", "relay board", false},
        AddressCase{"NumberAbove255", "300.1.2.3", false},
        AddressCase{"ThreeNumbers", "10.1.2", false},
        AddressCase{"AddressWithPort", "127.0.0.9:6722", false},
        AddressCase{"Url", "http://board.example/", false},
        AddressCase{"EmptyLabel", "a..b", false},
        AddressCase{"HyphenAtLabelEnd", "board-.example", false},
        AddressCase{"LabelTooLong",
                    "a234567890123456789012345678901234567890123456789012345678901234.x", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boardlink
