// relayd on MQTT: the real program, relaysim as its board and Debian's mosquitto broker on
// loopback (block 21), read and written with mosquitto_sub and mosquitto_pub. A command by
// MQTT obeys the board's interlock like one through the API, and the journal names both.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "boardlink/board_link.h"
#include "boardlink/lan_link.h"
#include "relayd/command_source.h"
#include "tests/relayd/mqtt_broker.h"
#include "tests/relayd/relayd_with_sim.h"
#include "tests/support/relaysim_process.h"
#include "tests/support/test_sandbox.h"

namespace {

using relayd_test::BrokerProcess;
using relayd_test::MqttLogin;
using relayd_test::Publish;
using relayd_test::Subscriber;
using testing_support::LoopbackAddress;
using testing_support::RelaysimProcess;

// Runs relayd end to end over MQTT. Each test starts a broker and one or more relaysim boards at
// its own host numbers in block kBlock, runs relayd from generated configs, then publishes
// commands and watches topics through a Subscriber. RelaydMqtt extends RelaydWithSim: it keeps
// each started relayd in relayds_ and that process's output so far in logs_, and TearDown stops
// every relayd before the base teardown. WholeRack gives the retained topics expected once states
// are known, Holds and WaitHolds match them against a subscriber, and DiscoveryFaults checks every
// Home Assistant switch config relayd publishes.
constexpr int kBlock = 21;
// Upper bound in milliseconds for starting and stopping processes and for the log and topic waits
// below.
constexpr int kWaitMs = 15000;
// Poll interval written into every board section; the offline test also derives its time bound
// from it.
constexpr int kPollMs = 200;
// Default channel count for rack; WholeRack lists exactly these four channels.
constexpr int kChannels = 4;

// The rules Home Assistant's MQTT switch enforces on a discovery config, as a list of the
// ones it breaks (empty when it would take it).
std::vector<std::string> DiscoveryFaults(const nlohmann::json& config) {
    std::vector<std::string> faults;
    // Used with regex_match, so the whole unique_id must match; an empty one fails because + needs
    // at least one character.
    const std::regex id("[a-zA-Z0-9_-]+");
    // Returns the key's string value or an empty string. It records a fault for a missing required
    // key or a non-string value; a missing optional key gives an empty string and no fault.
    const auto text = [&](const nlohmann::json& object, const char* key, bool required) {
        if (!object.contains(key)) {
            if (required) faults.push_back(std::string(key) + " is required");
            return std::string();
        }
        if (!object[key].is_string()) faults.push_back(std::string(key) + " is not a string");
        return object[key].is_string() ? object[key].get<std::string>() : std::string();
    };
    // An empty value, or one holding the wildcards + or #, cannot be a topic to publish to.
    const auto topic = [&](const std::string& name, const std::string& value) {
        if (value.empty() || value.find_first_of("+#") != std::string::npos)
            faults.push_back(name + " is not a topic to publish to");
    };
    // A non-object gives this single fault instead of one fault for each required key.
    if (!config.is_object()) return {"not an object"};
    topic("command_topic", text(config, "command_topic", true));
    // state_topic is optional, but when present it must be a publishable topic.
    if (config.contains("state_topic")) topic("state_topic", text(config, "state_topic", false));
    // A missing unique_id yields "", which also fails the regex: that config gets both "is
    // required" and the characters fault.
    if (!std::regex_match(text(config, "unique_id", true), id))
        faults.push_back("unique_id has characters other than [a-zA-Z0-9_-]");
    // These three calls only check the type; their values are dropped.
    text(config, "name", false);
    text(config, "payload_on", false);
    text(config, "payload_off", false);
    // qos, when present, must be an integer from 0 to 2; 1.5 or "1" is rejected by the integer
    // test before the range checks.
    if (config.contains("qos") &&
        (!config["qos"].is_number_integer() || config["qos"] < 0 || config["qos"] > 2))
        faults.push_back("qos is not 0, 1 or 2");
    if (config.contains("availability")) {
        if (!config["availability"].is_array()) faults.push_back("availability is not a list");
        // Every entry of the list must carry a publishable topic.
        for (const nlohmann::json& entry : config["availability"])
            topic("availability topic", text(entry, "topic", true));
    }
    if (config.contains("availability_mode")) {
        // A non-string mode becomes "" here, so it also fails the all/any/latest check.
        const std::string mode = text(config, "availability_mode", false);
        if (mode != "all" && mode != "any" && mode != "latest")
            faults.push_back("availability_mode is not all, any or latest");
    }
    if (!config.contains("device") || !config["device"].is_object()) {
        faults.push_back("device is required for a device's entity");
    } else {
        // A missing identifiers key gives a null json, which fails the is_array test below.
        const nlohmann::json& ids = config["device"].value("identifiers", nlohmann::json());
        if (!ids.is_array() || ids.empty())
            faults.push_back("device.identifiers is not a non-empty list");
        for (const nlohmann::json& each : ids)
            if (!each.is_string()) faults.push_back("device.identifiers holds a non-string");
    }
    // origin is optional, but when present it needs a string name.
    if (config.contains("origin")) text(config["origin"], "name", true);
    return faults;
}

// Fixture that can run several relayd processes against brokers and boards of this block, each
// with its own config file and API socket, and search each one's output.
class RelaydMqtt : public relayd_test::RelaydWithSim {
  protected:
    // A broker at address n of the block (anonymous unless login is given).
    std::unique_ptr<BrokerProcess> Broker(int n, MqttLogin login = {}, std::string extra = {}) {
        auto broker = std::make_unique<BrokerProcess>(LoopbackAddress(kBlock, n), std::move(login),
                                                      std::move(extra));
        // EXPECT, not ASSERT, because gtest's fatal assertions need a void function; a failed
        // start is recorded and the broker is still returned.
        EXPECT_TRUE(broker->Started());
        return broker;
    }
    // relaysim at address n of the block: channels 1 and 3 on.
    std::unique_ptr<RelaysimProcess> Board(int n) {
        auto sim = std::make_unique<RelaysimProcess>(
            RELAYSIM_PATH, QString::fromStdString(LoopbackAddress(kBlock, n)),
            QStringList{"--no-cloud", "--report", "plain16", "--state", "1010"});
        EXPECT_TRUE(sim->Started());
        return sim;
    }
    // A configuration serving the API on socket: board "rack" on the board at address with
    // channels, more lines (its own keys, then more sections), and the [mqtt] lines.
    static std::string Config(const QString& socket, const QString& address,
                              const std::string& mqtt, int channels = kChannels,
                              const std::string& more = {}) {
        // more lands inside [board rack], so its keys belong to rack unless it opens its own
        // section, as the pump board does. With mqtt "host = h\n" the text has the sections
        // [relayd], [board rack] and [mqtt], in that order.
        return "[relayd]\nsocket = " + socket.toStdString() +
               "\n[board rack]\nhost = " + address.toStdString() +
               "\nchannels = " + std::to_string(channels) +
               "\npoll-ms = " + std::to_string(kPollMs) + "\ncaption1 = Pump\n" + more +
               "[mqtt]\n" + mqtt;
    }
    // relayd number index's file: board "rack" on sim with channels, more sections, and the
    // [mqtt] lines.
    QString WriteConfig(int index, const RelaysimProcess& sim, const std::string& mqtt,
                        int channels = kChannels, const std::string& more = {}) {
        // Config name and socket both carry the index, so each relayd gets its own. Writing again
        // with an existing index replaces the file that relayd reads, which is how the reload test
        // changes it.
        return WriteFile(QString("relayd%1.conf").arg(index),
                         Config(dir_.filePath(QString("api%1.sock").arg(index)), sim.Address(),
                                mqtt, channels, more));
    }
    // relayd with board "rack" on sim (and more sections) and the [mqtt] lines; its log is
    // kept.
    QProcess& Relayd(const RelaysimProcess& sim, const std::string& mqtt,
                     const std::string& more = {}) {
        // The index is the position in relayds_, so relayds_[0] reads relayd0.conf.
        const int index = static_cast<int>(relayds_.size());
        const QString path = WriteConfig(index, sim, mqtt, kChannels, more);
        // Each QProcess is held by unique_ptr, so the returned reference stays valid when the
        // vector grows.
        auto& relayd = relayds_.emplace_back(std::make_unique<QProcess>());
        // Merged channels put stderr in readAll too, so WaitForLog sees all of relayd's output.
        relayd->setProcessChannelMode(QProcess::MergedChannels);
        relayd->setProcessEnvironment(RelaydEnvironment());
        relayd->start(RELAYD_PATH, {"--config", path});
        // Only the start of the process is checked; its connection to the broker is left to the
        // waits that follow.
        EXPECT_TRUE(relayd->waitForStarted(kWaitMs));
        return *relayd;
    }
    // The [mqtt] lines for broker.
    static std::string On(const BrokerProcess& broker, const std::string& more = {}) {
        // Only host is set here; more adds keys such as prefix, client-id, username or tls-ca.
        return "host = " + broker.Address() + "\n" + more;
    }
    // Waits until relayd's log holds text.
    bool WaitForLog(QProcess& relayd, const std::string& text) {
        return QTest::qWaitFor(
            [&] {
                // readAll returns only unread output, so it is appended. Text split across two
                // reads is still found, and a later wait on the same process searches its output
                // from the start.
                logs_[&relayd] += relayd.readAll().toStdString();
                return logs_[&relayd].find(text) != std::string::npos;
            },
            kWaitMs);
    }
    void TearDown() override {
        for (auto& relayd : relayds_) {
            // Each relayd is stopped and waited for before the base teardown runs.
            relayd->terminate();
            relayd->waitForFinished(kWaitMs);
        }
        RelaydWithSim::TearDown();
    }

    // Every retained topic of rack with the payload it holds once the states are known.
    static std::map<std::string, std::string> WholeRack(const std::string& prefix = "relayd") {
        // Only caption1 is configured, so channels 2 to 4 are expected under the names CH2 to CH4.
        // A prefix of "north" turns "relayd/rack/1/state" into "north/rack/1/state".
        std::map<std::string, std::string> topics{
            {prefix + "/status", "online"},
            {prefix + "/rack/availability", "online"},
            {prefix + "/rack/1/state", "ON"},
            {prefix + "/rack/2/state", "OFF"},
            {prefix + "/rack/3/state", "ON"},
            {prefix + "/rack/4/state", "OFF"},
            {prefix + "/rack/state",
             R"({"board":"rack","online":true,"channels":[{"channel":1,"on":true,"caption":"Pump"},)"
             R"({"channel":2,"on":false,"caption":"CH2"},{"channel":3,"on":true,"caption":"CH3"},)"
             R"({"channel":4,"on":false,"caption":"CH4"}]})"}};
        return topics;
    }
    // True when the subscriber's latest messages hold every one of topics.
    static bool Holds(Subscriber& subscriber, const std::map<std::string, std::string>& topics) {
        // Only the listed topics are compared; extra topics in the subscriber are ignored.
        const std::map<std::string, std::string> latest = subscriber.Latest();
        for (const auto& [topic, payload] : topics) {
            const auto found = latest.find(topic);
            // A topic not yet received, or holding another payload, makes the whole check fail.
            if (found == latest.end() || found->second != payload) return false;
        }
        return true;
    }
    static bool WaitHolds(Subscriber& subscriber, const std::map<std::string, std::string>& topics,
                          int waitMs = kWaitMs) {
        // Rechecks the latest messages until every topic matches or waitMs runs out.
        return QTest::qWaitFor([&] { return Holds(subscriber, topics); }, waitMs);
    }

    // Every relayd started by Relayd, in start order; TearDown stops them all.
    std::vector<std::unique_ptr<QProcess>> relayds_;
    // Output read so far for each relayd, keyed by its QProcess, whose address unique_ptr keeps
    // fixed.
    std::map<QProcess*, std::string> logs_;
};

TEST_F(RelaydMqtt, EveryChannelIsASwitchHomeAssistantTakesAndIsSaidAgainWhenItRestarts) {
    auto broker = Broker(10);
    auto sim = Board(11);
    // The subscriber connects before relayd starts, so it sees relayd's first publishes.
    Subscriber watcher(*broker);
    Relayd(*sim, On(*broker));
    ASSERT_TRUE(WaitHolds(watcher, WholeRack()));
    for (int channel = 1; channel <= kChannels; ++channel) {
        const std::string topic =
            "homeassistant/switch/relayd_rack_" + std::to_string(channel) + "/config";
        ASSERT_TRUE(watcher.WaitFor(topic, nullptr)) << topic;
        const nlohmann::json config =
            nlohmann::json::parse(watcher.Latest()[topic], nullptr, false);
        EXPECT_EQ(DiscoveryFaults(config), std::vector<std::string>{}) << config.dump();
        EXPECT_EQ(config["name"], channel == 1 ? "Pump" : "CH" + std::to_string(channel));
        EXPECT_EQ(config["command_topic"], "relayd/rack/" + std::to_string(channel) + "/set");
        // The second availability entry must be this board's own availability topic.
        EXPECT_EQ(config["availability"][1]["topic"], "relayd/rack/availability");
        EXPECT_EQ(config["device"]["model"], "ZM-470 (4 channels)");
    }
    // Home Assistant says it is back: every config comes again.
    const std::string last = "homeassistant/switch/relayd_rack_4/config";
    // The count is taken before the publish, so a config received earlier is not taken for the
    // repeat.
    const int before = watcher.Count(last);
    ASSERT_TRUE(Publish(*broker, "homeassistant/status", "online"));
    EXPECT_TRUE(watcher.WaitFor(last, nullptr, before));
}

TEST_F(RelaydMqtt, OnOffToggleAndPulseReachTheBoardAndTheStateFollows) {
    auto broker = Broker(20);
    auto sim = Board(21);
    Subscriber watcher(*broker);
    Relayd(*sim, On(*broker));
    ASSERT_TRUE(WaitHolds(watcher, WholeRack()));
    // A command on a channel's topic, what the board receives and the state that follows.
    struct Step {
        // Channel number as it appears in the topic.
        std::string channel;
        const char* payload;
        // Text expected in relaysim's log once the board received the command.
        const char* boardGets;
        // Payload expected on the channel's state topic afterwards.
        const char* state;
    };
    // The payloads differ in case ("on", "OFF", "Toggle"), so relayd must take a command in any
    // case.
    for (const Step& step : {Step{"2", "on", "<- 12", "ON"}, Step{"1", "OFF", "<- 21", "OFF"},
                             // Channel 3 is on: a toggle switches it off.
                             Step{"3", "Toggle", "<- 23", "OFF"},
                             // The whole delay and nothing glued to it (the board reads its
                             // digits greedily).
                             Step{"4", "PULSE 30", "<- 14:30  relays", "ON"}}) {
        ASSERT_TRUE(Publish(*broker, "relayd/rack/" + step.channel + "/set", step.payload));
        EXPECT_TRUE(sim->WaitForLog(step.boardGets)) << step.payload;
        EXPECT_TRUE(watcher.WaitFor("relayd/rack/" + step.channel + "/state", step.state))
            << step.payload;
    }
    // A payload that is no command is logged and sends nothing.
    ASSERT_TRUE(Publish(*broker, "relayd/rack/2/set", "PULSE 0"));
    // relayds_[0] is the only relayd this test started.
    EXPECT_TRUE(WaitForLog(*relayds_[0], "relayd/rack/2/set: PULSE takes whole seconds"));
}

TEST_F(RelaydMqtt, ACommandByMqttObeysTheInterlockAndTheJournalSaysWhoSwitched) {
    auto broker = Broker(120);
    // The base fixture's StartSim and StartRelayd are used, because StateShows, client_ and sim_
    // belong to it.
    ASSERT_NO_FATAL_FAILURE(
        StartSim(LoopbackAddress(kBlock, 121), {"--no-cloud", "--report", "plain16"}));
    Subscriber watcher(*broker);
    // The interlock keys sit in [board rack], joining channels 1 and 2 with a 100 ms delay.
    ASSERT_NO_FATAL_FAILURE(StartRelayd(Config(Socket(), address_, On(*broker), kChannels,
                                               "interlock = 1,2\ninterlock-ms = 100\n")));
    ASSERT_TRUE(StateShows(R"("online":true)")) << last_;
    // Channel 1 is switched on through the API socket, so the journal later holds an API source.
    ASSERT_EQ(client_->Ask(R"({"cmd":"set","board":"rack","channel":1,"on":true,"confirm":true})"),
              R"({"ok":true})");
    // Its state comes after relayd subscribed to the command topics.
    ASSERT_TRUE(watcher.WaitFor("relayd/rack/1/state", "ON"));
    ASSERT_TRUE(Publish(*broker, "relayd/rack/2/set", "ON"));
    ASSERT_TRUE(StateShows(R"([{"channel":1,"on":false,"caption":"Pump"},{"channel":2,"on":true)"))
        << last_;
    const QString log = sim_->Log();
    // The board got channel 1 off before channel 2 on.
    EXPECT_LT(log.indexOf("<- 21"), log.indexOf("<- 12")) << log.toStdString();
    EXPECT_EQ(log.indexOf("relays now 11"), -1) << "never both on: " << log.toStdString();
    // The journal writes in batches: ask until the MQTT command is in it.
    std::vector<std::string> commands;
    // commands is rebuilt from every entry on each poll, as "text / source", and the wait ends
    // once the newest command is "12 / mqtt".
    const bool logged = QTest::qWaitFor(
        [&] {
            const nlohmann::json answer = nlohmann::json::parse(
                client_->Ask(R"({"cmd":"log","board":"rack"})"), nullptr, false);
            commands.clear();
            if (answer.is_object() && answer.contains("entries"))
                for (const nlohmann::json& entry : answer["entries"])
                    if (entry.value("kind", "") == "command")
                        commands.push_back(entry.value("text", "") + " / " +
                                           entry.value("source", ""));
            return !commands.empty() && commands.back() == "12 / mqtt";
        },
        kWaitMs);
    EXPECT_TRUE(logged);
    // Each member goes on only after the interlock switched the other off.
    EXPECT_EQ(commands,
              (std::vector<std::string>{"22 / interlock", "11 / " + relayd::ApiSource(getuid()),
                                        "21 / interlock", "12 / mqtt"}));
}

TEST_F(RelaydMqtt, ARetainedCommandLeftOnTheBrokerIsIgnoredAndLogged) {
    auto broker = Broker(30);
    auto sim = Board(31);
    // The fourth argument publishes retained before relayd starts, so relayd gets this command
    // only as a retained message when it subscribes.
    ASSERT_TRUE(Publish(*broker, "relayd/rack/2/set", "ON", true));
    Subscriber watcher(*broker);
    QProcess& relayd = Relayd(*sim, On(*broker));
    ASSERT_TRUE(WaitHolds(watcher, WholeRack()));
    EXPECT_TRUE(WaitForLog(relayd, "ignored a retained command on relayd/rack/2/set"));
    // A live command after it is carried out; the retained one never was.
    ASSERT_TRUE(Publish(*broker, "relayd/rack/4/set", "ON"));
    ASSERT_TRUE(sim->WaitForLog("<- 14"));
    // The board never got channel 2 on; only the live channel 4 command reached it.
    EXPECT_EQ(sim->Log().indexOf("<- 12"), -1) << sim->Log().toStdString();
}

TEST_F(RelaydMqtt, ASilentBoardShowsOfflineWithinThreePollsAndTheConnectBound) {
    auto broker = Broker(40);
    auto sim = Board(41);
    Subscriber watcher(*broker);
    Relayd(*sim, On(*broker));
    ASSERT_TRUE(WaitHolds(watcher, WholeRack()));
    // SIGSTOP freezes the simulator, so it stops answering while its process and socket stay in
    // place.
    const auto pid = static_cast<pid_t>(sim->ProcessId());
    // The board was offline before its first report: wait for a new "offline".
    const int offlineBefore = watcher.Count("relayd/rack/availability", "offline");
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    // The bound is the silent polls at kPollMs each plus the connect timeout, both taken from
    // boardlink.
    const int boundMs = boardlink::kSilentPolls * kPollMs + boardlink::kConnectTimeoutMs;
    EXPECT_TRUE(watcher.WaitFor("relayd/rack/availability", "offline", offlineBefore, boundMs));
    // SIGCONT resumes the simulator so it can be ended normally later.
    kill(pid, SIGCONT);
}

// Whether every message of topics reached the subscriber with the retain flag.
bool AllRetained(Subscriber& subscriber, const std::map<std::string, std::string>& topics) {
    for (const auto& [topic, payload] : topics) {
        bool retained = false;
        for (const relayd_test::MqttMessage& message : subscriber.Messages())
            retained = retained || (message.topic == topic && message.retained);
        if (!retained) return false;
    }
    return true;
}

TEST_F(RelaydMqtt, AfterTheBrokerCameBackEveryRetainedTopicIsWholeAgain) {
    auto broker = Broker(50);
    auto sim = Board(51);
    QProcess& relayd = Relayd(*sim, On(*broker));
    std::map<std::string, std::string> whole = WholeRack();
    {
        Subscriber watcher(*broker);
        ASSERT_TRUE(WaitHolds(watcher, whole));
        // rack_4's config is not in WholeRack; its first payload is copied so the checks after the
        // broker returns also want it unchanged.
        whole["homeassistant/switch/relayd_rack_4/config"] =
            watcher.Latest()["homeassistant/switch/relayd_rack_4/config"];
    }
    broker->Kill();
    // relayd must notice the loss before the broker returns, or the test would not cover a
    // reconnect.
    ASSERT_TRUE(WaitForLog(relayd, "MQTT: lost the broker"));
    // The broker forgot everything (no persistence): relayd must say it all again.
    ASSERT_TRUE(broker->Start());
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    Subscriber watcher(*broker);
    ASSERT_TRUE(WaitHolds(watcher, whole));
    // The time from broker restart to complete topics goes into gtest's output as a property.
    RecordProperty("whole_after_broker_return_ms", static_cast<int>(sinceReturn.elapsed()));
    // A subscriber that comes later gets all of it from the broker's retained store.
    Subscriber later(*broker);
    EXPECT_TRUE(WaitHolds(later, whole));
    EXPECT_TRUE(AllRetained(later, whole));
}

TEST_F(RelaydMqtt, AStoppedRelaydSaysOfflineAndAKilledOneThroughItsLastWill) {
    auto broker = Broker(60);
    auto sim = Board(61);
    // Subscribes to relayd/status only, so the counts below see nothing else.
    Subscriber watcher(*broker, "relayd/status");
    // A clean disconnect does not fire the will: relayd says "offline" itself.
    QProcess& stopped = Relayd(*sim, On(*broker));
    ASSERT_TRUE(watcher.WaitFor("relayd/status", "online"));
    stopped.terminate();
    ASSERT_TRUE(watcher.WaitFor("relayd/status", "offline"));
    QProcess& killed = Relayd(*sim, On(*broker));
    // The 1 passes over the online message the stopped relayd already caused, and below over its
    // offline one.
    ASSERT_TRUE(watcher.WaitFor("relayd/status", "online", 1));
    // kill sends SIGKILL: relayd cannot disconnect cleanly, so only its last will can publish
    // "offline".
    killed.kill();
    EXPECT_TRUE(watcher.WaitFor("relayd/status", "offline", 1));
}

TEST_F(RelaydMqtt, ABrokerWithAPasswordFileTakesTheConfiguredLogin) {
    const MqttLogin login{"site", "s3cret pass"};
    auto broker = Broker(70, login);
    auto sim = Board(71);
    Subscriber watcher(*broker);
    Relayd(*sim, On(*broker, "username = site\npassword = s3cret pass\n"));
    ASSERT_TRUE(WaitHolds(watcher, WholeRack()));
    ASSERT_TRUE(Publish(*broker, "relayd/rack/2/set", "ON"));
    EXPECT_TRUE(sim->WaitForLog("<- 12"));
    // Without the password the broker refuses relayd, and relayd says why.
    QProcess& refused = Relayd(*sim, On(*broker, "username = site\nclient-id = intruder\n"));
    EXPECT_TRUE(WaitForLog(refused, "the broker refused the connection"));
}

TEST_F(RelaydMqtt, TwoSitesShareOneBrokerUnderTheirOwnPrefixes) {
    auto broker = Broker(80);
    auto north = Board(81);
    auto south = Board(82);
    Subscriber watcher(*broker);
    // Distinct client-ids let both stay connected; the prefix sets both the topics and the Home
    // Assistant unique id, here south_rack_1.
    Relayd(*north, On(*broker, "prefix = north\nclient-id = relayd-north\n"));
    Relayd(*south, On(*broker, "prefix = south\nclient-id = relayd-south\n"));
    ASSERT_TRUE(WaitHolds(watcher, WholeRack("north")));
    ASSERT_TRUE(WaitHolds(watcher, WholeRack("south")));
    EXPECT_TRUE(watcher.WaitFor("homeassistant/switch/south_rack_1/config", nullptr));
    ASSERT_TRUE(Publish(*broker, "south/rack/2/set", "ON"));
    ASSERT_TRUE(south->WaitForLog("<- 12"));
    ASSERT_TRUE(Publish(*broker, "north/rack/4/set", "ON"));
    ASSERT_TRUE(north->WaitForLog("<- 14"));
    // Channel 2 on was published only under south, so north's board must never have got it.
    EXPECT_EQ(north->Log().indexOf("<- 12"), -1) << "a command of one site reached the other";
}

TEST_F(RelaydMqtt, ACommandAtTheCentralBrokerReachesASiteThroughABridge) {
    auto central = Broker(90);
    // A bridge from the site broker to the central one, carrying north/# and homeassistant/# both
    // ways at QoS 1.
    auto site = Broker(91, {},
                       "connection central\naddress " + LoopbackAddress(kBlock, 90) +
                           ":1883\ntopic north/# both 1\ntopic homeassistant/# both 1\n"
                           "cleansession true\n");
    auto sim = Board(92);
    // The watcher is on the central broker and relayd on the site one, so every message it sees
    // came across the bridge.
    Subscriber watcher(*central);
    Relayd(*sim, On(*site, "prefix = north\n"));
    ASSERT_TRUE(WaitHolds(watcher, WholeRack("north")));
    ASSERT_TRUE(Publish(*central, "north/rack/2/set", "ON"));
    EXPECT_TRUE(sim->WaitForLog("<- 12"));
    EXPECT_TRUE(watcher.WaitFor("north/rack/2/state", "ON"));
}

TEST_F(RelaydMqtt, BoardsAndChannelsRemovedAtAReloadLeaveHomeAssistant) {
    auto broker = Broker(100);
    auto sim = Board(101);
    auto pumpSim = Board(102);
    // Opens its own section after rack's keys, as a second board of two channels.
    const std::string pump = "[board pump]\nhost = " + LoopbackAddress(kBlock, 102) +
                             "\nchannels = 2\npoll-ms = " + std::to_string(kPollMs) + "\n";
    Subscriber watcher(*broker);
    QProcess& relayd = Relayd(*sim, On(*broker), pump);
    ASSERT_TRUE(WaitHolds(watcher, WholeRack()));
    ASSERT_TRUE(watcher.WaitFor("homeassistant/switch/relayd_pump_2/config", nullptr));
    ASSERT_TRUE(watcher.WaitFor("relayd/pump/availability", "online"));
    // rack keeps two channels, pump goes.
    WriteConfig(0, *sim, On(*broker), 2);
    ASSERT_EQ(kill(static_cast<pid_t>(relayd.processId()), SIGHUP), 0);
    // An empty retained payload clears a topic on the broker, so each removed channel and board
    // must be emptied.
    for (const char* topic :
         {"homeassistant/switch/relayd_rack_3/config", "homeassistant/switch/relayd_rack_4/config",
          "homeassistant/switch/relayd_pump_1/config", "homeassistant/switch/relayd_pump_2/config",
          "relayd/pump/availability", "relayd/pump/state", "relayd/rack/4/state"})
        EXPECT_TRUE(watcher.WaitFor(topic, "")) << topic << " was not emptied";
    ASSERT_TRUE(WaitForLog(relayd, "reloaded"));
    // Channel 2 stays, so its config must never have been emptied.
    EXPECT_EQ(watcher.Count("homeassistant/switch/relayd_rack_2/config", ""), 0);
    EXPECT_TRUE(
        watcher.WaitFor("relayd/rack/state",
                        R"({"board":"rack","online":true,"channels":[{"channel":1,"on":)"
                        R"(true,"caption":"Pump"},{"channel":2,"on":false,"caption":"CH2"}]})"));
}

TEST_F(RelaydMqtt, TlsWithTheConfiguredCaReachesTheBroker) {
    QTemporaryDir keys;
    // The directory gets read and search rights for others, so processes of other users can reach
    // the key files.
    QFile::setPermissions(keys.path(),
                          QFile::permissions(keys.path()) | QFile::ReadOther | QFile::ExeOther);
    const std::string address = LoopbackAddress(kBlock, 110);
    const auto openssl = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(keys.path());
        process.start("openssl", arguments);
        return process.waitForFinished(kWaitMs) && process.exitCode() == 0;
    };
    QFile extension(keys.filePath("san.cnf"));
    ASSERT_TRUE(extension.open(QIODevice::WriteOnly));
    // The IP subjectAltName makes the server certificate match the address relayd connects to.
    extension.write(("subjectAltName=IP:" + address + "\n").c_str());
    extension.close();
    // A fresh P-256 key, left unencrypted by -nodes, for each certificate made below.
    const QStringList ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // A self-signed CA certificate, valid for one day.
    ASSERT_TRUE(openssl(QStringList{"req", "-x509", "-days", "1", "-subj", "/CN=relayd test CA",
                                    "-keyout", "ca.key", "-out", "ca.pem"} +
                        ecKey));
    ASSERT_TRUE(openssl(QStringList{"req", "-subj", QString::fromStdString("/CN=" + address),
                                    "-keyout", "server.key", "-out", "server.csr"} +
                        ecKey));
    // The CA signs the server request, adding the subjectAltName from san.cnf.
    ASSERT_TRUE(
        openssl({"x509", "-req", "-days", "1", "-in", "server.csr", "-CA", "ca.pem", "-CAkey",
                 "ca.key", "-CAcreateserial", "-extfile", "san.cnf", "-out", "server.pem"}));
    for (const char* file : {"server.key", "server.pem", "ca.pem"})
        QFile::setPermissions(keys.filePath(file),
                              QFile::permissions(keys.filePath(file)) | QFile::ReadOther);
    // These extra lines make the broker's listener take TLS with the server certificate.
    auto broker = Broker(110, {},
                         "cafile " + keys.filePath("ca.pem").toStdString() + "\ncertfile " +
                             keys.filePath("server.pem").toStdString() + "\nkeyfile " +
                             keys.filePath("server.key").toStdString() + "\n");
    broker->caFile = keys.filePath("ca.pem");
    auto sim = Board(111);
    Subscriber watcher(*broker);
    Relayd(*sim, On(*broker, "tls-ca = " + keys.filePath("ca.pem").toStdString() + "\n"));
    ASSERT_TRUE(WaitHolds(watcher, WholeRack()));
    ASSERT_TRUE(Publish(*broker, "relayd/rack/2/set", "ON"));
    EXPECT_TRUE(sim->WaitForLog("<- 12"));
    // Without the CA relayd speaks plain MQTT, which a TLS listener does not take.
    QProcess& plain = Relayd(*sim, On(*broker, "client-id = plain\n"));
    EXPECT_TRUE(WaitForLog(plain, "MQTT: cannot reach the broker"));
}

}  // namespace
