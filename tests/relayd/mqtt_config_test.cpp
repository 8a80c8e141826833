// The [mqtt] section of relayd's configuration: keys, defaults and the faults of each key.
#include <gtest/gtest.h>

#include "relayd/config.h"

namespace {

using relayd::ParseConfig;

// The optional stays empty when the text has no [mqtt] section at all, so a config with boards
// only runs without MQTT rather than with MQTT defaults.
TEST(RelaydMqttConfig, NoSectionMeansNoMqtt) {
    EXPECT_FALSE(ParseConfig("[board rack]\nhost = 127.0.0.1\n").config.mqtt.has_value());
}

TEST(RelaydMqttConfig, AHostAloneTakesTheDefaults) {
    const relayd::ParsedConfig parsed = ParseConfig("[mqtt]\nhost = broker.plant.example\n");
    // FormatFaults prints any faults under the name "f", so a failure shows what the parser
    // objected to.
    ASSERT_TRUE(parsed.faults.empty()) << relayd::FormatFaults("f", parsed.faults);
    ASSERT_TRUE(parsed.config.mqtt.has_value());
    const relayd::MqttConfig& mqtt = *parsed.config.mqtt;
    EXPECT_EQ(mqtt.host, "broker.plant.example");
    // With only host given, port falls to 1883, prefix to "relayd" and discovery-prefix to
    // "homeassistant", while username, client-id and tls-ca stay empty.
    EXPECT_EQ(mqtt.port, 1883);
    EXPECT_EQ(mqtt.username, "");
    EXPECT_EQ(mqtt.clientId, "");
    // Checked on its own: the helper puts "relayd-" before the name it gets, so "plc7" gives
    // "relayd-plc7".
    EXPECT_EQ(relayd::DefaultMqttClientId("plc7"), "relayd-plc7");
    EXPECT_EQ(mqtt.prefix, "relayd");
    EXPECT_EQ(mqtt.discoveryPrefix, "homeassistant");
    EXPECT_EQ(mqtt.tlsCa, "");
}

TEST(RelaydMqttConfig, ReadsEveryKeyBesideTheBoards) {
    // The [mqtt] section sits between two board sections, and both boards must still be read, so
    // the section in the middle must neither swallow nor drop the board after it.
    const relayd::ParsedConfig parsed = ParseConfig(
        "[board rack]\nhost = 127.0.0.1\n"
        "[mqtt]\n"
        "host = 127.0.21.1\nport = 8883\nusername = site\npassword = \" s3cret \"\n"
        "client-id = relayd-north\nprefix = plant/north\ndiscovery-prefix =\n"
        "tls-ca = /etc/relayd/ca.pem\ntls-cert = /etc/relayd/c.pem\ntls-key = /etc/relayd/c.key\n"
        "[board pump]\nhost = 127.0.0.2\n");
    ASSERT_TRUE(parsed.faults.empty()) << relayd::FormatFaults("f", parsed.faults);
    EXPECT_EQ(parsed.config.boards.size(), 2u);
    ASSERT_TRUE(parsed.config.mqtt.has_value());
    const relayd::MqttConfig& mqtt = *parsed.config.mqtt;
    EXPECT_EQ(mqtt.line, 3);
    EXPECT_EQ(mqtt.host, "127.0.21.1");
    EXPECT_EQ(mqtt.port, 8883);
    EXPECT_EQ(mqtt.username, "site");
    // The quotes keep the blanks at both ends of the password, which an unquoted value such as
    // "site" does not carry.
    EXPECT_EQ(mqtt.password, " s3cret ");
    EXPECT_EQ(mqtt.clientId, "relayd-north");
    EXPECT_EQ(mqtt.prefix, "plant/north");
    // An empty discovery-prefix is accepted, while an empty prefix is a fault (EmptyPrefix below).
    EXPECT_EQ(mqtt.discoveryPrefix, "") << "empty turns discovery off";
    EXPECT_EQ(mqtt.tlsCa, "/etc/relayd/ca.pem");
    EXPECT_EQ(mqtt.tlsCert, "/etc/relayd/c.pem");
    EXPECT_EQ(mqtt.tlsKey, "/etc/relayd/c.key");
}

// text is the whole config, line the line the single fault must name, and reason a piece of text
// that must appear in its message.
struct MqttFaultCase {
    const char* name;
    const char* text;
    int line;
    const char* reason;
};

class RelaydMqttConfigFault : public ::testing::TestWithParam<MqttFaultCase> {};

TEST_P(RelaydMqttConfigFault, IsReportedOnItsLine) {
    const relayd::ParsedConfig parsed = ParseConfig(GetParam().text);
    // Exactly one fault per case, so one bad key must not also bring follow-on faults; the reason
    // is matched as a substring, not whole.
    ASSERT_EQ(parsed.faults.size(), 1u) << relayd::FormatFaults("f", parsed.faults);
    EXPECT_EQ(parsed.faults[0].line, GetParam().line);
    EXPECT_NE(parsed.faults[0].reason.find(GetParam().reason), std::string::npos)
        << parsed.faults[0].reason;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RelaydMqttConfigFault,
    ::testing::Values(
        MqttFaultCase{"NoHost", "[mqtt]\nport = 1883\n", 1, "[mqtt] needs host"},
        MqttFaultCase{"HostWithPort", "[mqtt]\nhost = 127.0.0.1:1883\n", 2, "not an IPv4"},
        MqttFaultCase{"PortZero", "[mqtt]\nhost = h\nport = 0\n", 3, "port takes 1 to 65535"},
        MqttFaultCase{"PortTooLarge", "[mqtt]\nhost = h\nport = 65536\n", 3, "1 to 65535"},
        MqttFaultCase{"PortNotANumber", "[mqtt]\nhost = h\nport = mqtt\n", 3, "1 to 65535"},
        MqttFaultCase{"EmptyUsername", "[mqtt]\nhost = h\nusername =\n", 3, "username is empty"},
        MqttFaultCase{"PasswordWithoutUsername", "[mqtt]\nhost = h\npassword = x\n", 1,
                      "password needs username"},
        MqttFaultCase{"EmptyClientId", "[mqtt]\nhost = h\nclient-id =\n", 3, "client-id is empty"},
        MqttFaultCase{"EmptyPrefix", "[mqtt]\nhost = h\nprefix =\n", 3, "prefix takes topic"},
        MqttFaultCase{"PrefixWithWildcard", "[mqtt]\nhost = h\nprefix = a/#\n", 3,
                      "prefix takes topic"},
        MqttFaultCase{"PrefixWithTrailingSlash", "[mqtt]\nhost = h\nprefix = site/\n", 3,
                      "prefix takes topic"},
        MqttFaultCase{"PrefixWithBlank", "[mqtt]\nhost = h\nprefix = my site\n", 3,
                      "prefix takes topic"},
        MqttFaultCase{"DiscoveryPrefixWithPlus", "[mqtt]\nhost = h\ndiscovery-prefix = +\n", 3,
                      "discovery-prefix takes topic"},
        MqttFaultCase{"CertWithoutKey", "[mqtt]\nhost = h\ntls-ca = /ca\ntls-cert = /c\n", 1,
                      "tls-cert and tls-key go together"},
        MqttFaultCase{"CertWithoutCa", "[mqtt]\nhost = h\ntls-cert = /c\ntls-key = /k\n", 1,
                      "tls-cert needs tls-ca"},
        MqttFaultCase{"EmptyCa", "[mqtt]\nhost = h\ntls-ca =\n", 3, "tls-ca is empty"},
        MqttFaultCase{"UnknownKey", "[mqtt]\nhost = h\nqos = 2\n", 3, "unknown key \"qos\""},
        MqttFaultCase{"KeyTwice", "[mqtt]\nhost = h\nhost = g\n", 3, "already given on line 2"},
        MqttFaultCase{"SectionTwice", "[mqtt]\nhost = h\n[mqtt]\nhost = g\n", 3,
                      "[mqtt] is already given on line 1"}),
    [](const testing::TestParamInfo<MqttFaultCase>& info) { return info.param.name; });

}  // namespace
