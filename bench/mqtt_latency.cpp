// relayd on MQTT, side by side in one run on one mosquitto broker:
//   a `set` published -> the command's bytes at the board, against the broker's own floor
//   (a publish -> a subscriber of the same broker);
//   a `set` published -> the channel's `state` message at a subscriber (relayd queries the
//   board right after the command), against a request and its answer through the broker
//   (a client that answers every ping with a pong);
//   256 boards of 16 channels (relaysim --boards 256): relayd's start -> every state and
//   discovery config at a subscriber, against one client publishing as many messages of the
//   same sizes through the broker.
// The board is this program: it listens where relayd's configuration puts the board and
// answers queries from its own relays, so every time stamp comes from one clock.
//   mqtt_latency BIN_DIR [ROUNDS]      (run it inside scripts/netns)
#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"

extern char** environ;

namespace {

constexpr const char* kBrokerAddress = "127.0.7.40";
constexpr const char* kBoardAddress = "127.0.7.41";
constexpr int kBrokerPort = 1883;
constexpr int kBoardPort = 6722;
constexpr int kChannels = 8;
constexpr int kWaitMs = 5000;
constexpr const char* kManyAddress = "127.0.22.0";  // .0 to .255: one board each
constexpr int kManyBoards = 256;
constexpr int kManyChannels = 16;
constexpr int kManyWaitMs = 20000;
constexpr std::string_view kBulkPrefix = "many/";
constexpr std::string_view kBulkFloorPrefix = "floor/";
constexpr std::string_view kBulkDiscovery = "homeassistant/switch/many_";
constexpr const char* kPing = "bench/ping";
constexpr const char* kPong = "bench/pong";

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// What the threads tell the measuring loop: the time of the last event of each kind.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    Clock::time_point command, state, floor, pong;
    std::string lastState;       // "<topic> <payload>"
    std::set<std::string> bulk;  // topics of the many-boards row seen so far

    void Mark(Clock::time_point Events::*which, const std::string& state = {}) {
        const std::lock_guard lock(mutex);
        this->*which = Clock::now();
        if (!state.empty()) lastState = state;
        changed.notify_all();
    }
    // Waits until the event came after since; false at the time-out.
    bool WaitAfter(Clock::time_point Events::*which, Clock::time_point since,
                   const std::string& state = {}) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
            return this->*which > since && (state.empty() || lastState == state);
        });
    }
};

Events events;

// The board: one connection at a time; "00" gets the relays as an 8-character report,
// "1k"/"2k" switch relay k.
void RunBoard(int listener) {
    std::string relays(kChannels, '0');
    while (true) {
        const int connection = accept(listener, nullptr, nullptr);
        if (connection < 0) return;
        const int one = 1;
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string pending;
        char buffer[256];
        for (ssize_t got; (got = read(connection, buffer, sizeof buffer)) > 0;) {
            pending.append(buffer, static_cast<std::size_t>(got));
            while (pending.size() >= 2) {
                const std::string command = pending.substr(0, 2);
                pending.erase(0, 2);
                if (command == "00") {
                    if (write(connection, relays.data(), relays.size()) < 0) break;
                    continue;
                }
                const int channel = command[1] - '0';
                if ((command[0] == '1' || command[0] == '2') && channel >= 1 &&
                    channel <= kChannels) {
                    relays[channel - 1] = command[0] == '1' ? '1' : '0';
                    events.Mark(&Events::command);
                }
            }
        }
        close(connection);
    }
}

void OnMessage(mosquitto* client, void*, const mosquitto_message* message) {
    const std::string topic = message->topic;
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<std::size_t>(message->payloadlen));
    if (topic == kPing) {
        // The answering client of the request-and-answer floor.
        mosquitto_publish(client, nullptr, kPong, 0, nullptr, 1, false);
    } else if (topic == kPong) {
        events.Mark(&Events::pong);
    } else if (topic == "bench/floor") {
        events.Mark(&Events::floor);
    } else if (topic.starts_with(kBulkPrefix) || topic.starts_with(kBulkFloorPrefix) ||
               topic.starts_with(kBulkDiscovery)) {
        const std::lock_guard lock(events.mutex);
        events.bulk.insert(topic);
        events.changed.notify_all();
    } else if (!message->retain) {
        events.Mark(&Events::state, topic + " " + payload);
    }
}

mosquitto* Client(const char* id, const std::vector<const char*>& topics) {
    mosquitto* client = mosquitto_new(id, true, nullptr);
    mosquitto_int_option(client, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_message_callback_set(client, OnMessage);
    if (mosquitto_connect(client, kBrokerAddress, kBrokerPort, 60) != MOSQ_ERR_SUCCESS)
        return nullptr;
    for (const char* topic : topics) mosquitto_subscribe(client, nullptr, topic, 1);
    mosquitto_loop_start(client);
    return client;
}

bool WaitForBroker() {
    for (int i = 0; i < kWaitMs / 10; ++i) {
        mosquitto* probe = mosquitto_new(nullptr, true, nullptr);
        const bool up = mosquitto_connect(probe, kBrokerAddress, kBrokerPort, 60) == 0;
        mosquitto_destroy(probe);
        if (up) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits until the many-boards row saw count topics; milliseconds since start, or -1.
double WaitForBulk(std::size_t count, Clock::time_point start) {
    std::unique_lock lock(events.mutex);
    if (!events.changed.wait_for(lock, std::chrono::milliseconds(kManyWaitMs),
                                 [&] { return events.bulk.size() >= count; })) {
        std::fprintf(stderr, "mqtt_latency: %zu of %zu topics came\n", events.bulk.size(), count);
        return -1;
    }
    return MsSince(start, Clock::now());
}

// relayd with 256 boards of 16 channels: from its start to every channel's state and
// discovery config at the watcher; and the same number of messages of the same sizes
// published by one client. Both in milliseconds (-1 when they did not all come).
std::pair<double, double> ManyBoards(const std::string& bin, const std::string& folder,
                                     mosquitto* publisher) {
    const std::size_t count = 2 * kManyBoards * kManyChannels;
    const pid_t sim =
        Spawn({bin + "/relaysim", "--address", kManyAddress, "--boards",
               std::to_string(kManyBoards), "--no-cloud", "--report", "plain16", "--quiet"});
    {
        std::ofstream config(folder + "/many.conf");
        config << "[relayd]\nsocket = " << folder << "/many.sock\n";
        for (int board = 0; board < kManyBoards; ++board)
            config << "[board b" << board << "]\nhost = 127.0.22." << board
                   << "\nchannels = " << kManyChannels << "\n";
        config << "[mqtt]\nhost = " << kBrokerAddress
               << "\nclient-id = relayd-many\nprefix = many\n";
    }
    // relaysim listens on its last board once it listens on all of them.
    sockaddr_in last{};
    last.sin_family = AF_INET;
    last.sin_port = htons(kBoardPort);
    inet_pton(AF_INET, "127.0.22.255", &last.sin_addr);
    for (int i = 0; i < kWaitMs / 10; ++i) {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        const bool up = connect(probe, reinterpret_cast<sockaddr*>(&last), sizeof last) == 0;
        close(probe);
        if (up) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto start = Clock::now();
    const pid_t relayd = Spawn({bin + "/relayd", "--config", folder + "/many.conf"});
    const double ours = WaitForBulk(count, start);
    kill(relayd, SIGTERM);
    waitpid(relayd, nullptr, 0);
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);

    // The same messages' sizes: a state, and a discovery config as long as relayd's.
    const std::string config(450, 'x');
    {
        const std::lock_guard lock(events.mutex);
        events.bulk.clear();
    }
    const auto floorStart = Clock::now();
    for (int board = 0; board < kManyBoards; ++board)
        for (int channel = 1; channel <= kManyChannels; ++channel) {
            const std::string topic = std::string(kBulkFloorPrefix) + "b" + std::to_string(board) +
                                      "/" + std::to_string(channel);
            mosquitto_publish(publisher, nullptr, (topic + "/state").c_str(), 2, "ON", 1, true);
            mosquitto_publish(publisher, nullptr, (topic + "/config").c_str(),
                              static_cast<int>(config.size()), config.data(), 1, true);
        }
    return {ours, WaitForBulk(count, floorStart)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mqtt_latency BIN_DIR [ROUNDS]\n");
        return 2;
    }
    const std::string bin = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    char folderTemplate[] = "/tmp/mqtt_latency.XXXXXX";
    const std::string folder = mkdtemp(folderTemplate);
    std::ofstream(folder + "/mosquitto.conf")
        << "listener " << kBrokerPort << " " << kBrokerAddress
        << "\nallow_anonymous true\npersistence false\n"
        // Without it the broker holds a message until the last one was acknowledged, and the
        // answering client of the floor (libmosquitto's own thread) acknowledges late.
        << "set_tcp_nodelay true\n";
    // Polls far apart, so that the state message follows the query relayd sends after the
    // command, not a poll.
    std::ofstream(folder + "/relayd.conf")
        << "[relayd]\nsocket = " << folder << "/relayd.sock\n[board rack]\nhost = " << kBoardAddress
        << "\nchannels = " << kChannels << "\npoll-ms = 60000\n[mqtt]\nhost = " << kBrokerAddress
        << "\nclient-id = relayd-bench\n";

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kBoardPort);
    inet_pton(AF_INET, kBoardAddress, &address.sin_addr);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0) {
        std::fprintf(stderr, "mqtt_latency: the board cannot listen on %s\n", kBoardAddress);
        return 1;
    }
    std::thread(RunBoard, listener).detach();

    mosquitto_lib_init();
    const pid_t broker = Spawn({"mosquitto", "-c", folder + "/mosquitto.conf"});
    if (broker < 0 || !WaitForBroker()) {
        std::fprintf(stderr, "mqtt_latency: mosquitto did not start\n");
        return 1;
    }
    mosquitto* watcher =
        Client("bench-watcher", {"relayd/rack/+/state", "bench/floor", kPong, "many/+/+/state",
                                 "homeassistant/switch/#", "floor/#"});
    mosquitto* answerer = Client("bench-answerer", {kPing});
    mosquitto* publisher = Client("bench-publisher", {});
    const pid_t relayd = Spawn({bin + "/relayd", "--config", folder + "/relayd.conf"});
    int failures = watcher == nullptr || answerer == nullptr || publisher == nullptr;
    // Publishes the command; the time it left, once its state message came (nothing when
    // none came).
    const auto command = [&](int channel, bool on) -> std::optional<Clock::time_point> {
        const std::string topic = "relayd/rack/" + std::to_string(channel);
        const auto start = Clock::now();
        mosquitto_publish(publisher, nullptr, (topic + "/set").c_str(), on ? 2 : 3,
                          on ? "ON" : "OFF", 1, false);
        if (!events.WaitAfter(&Events::state, start, topic + "/state " + (on ? "ON" : "OFF")))
            return std::nullopt;
        return start;
    };
    // relayd is ready once a command gets through (it refuses them until the board answers).
    bool ready = false;
    for (int attempt = 0; failures == 0 && !ready && attempt < kWaitMs / 100; ++attempt) {
        ready = command(kChannels, true).has_value();
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    failures += !ready || !command(kChannels, false);
    std::vector<double> toBoard, floor, toState, pingPong;
    for (int i = 0; i < rounds && failures == 0; ++i) {
        // Every relay on, then every relay off, and so on: each command changes a state.
        const std::optional<Clock::time_point> start =
            command(i % kChannels + 1, i / kChannels % 2 == 0);
        if (!start) {
            ++failures;
            break;
        }
        {
            const std::lock_guard lock(events.mutex);
            toBoard.push_back(MsSince(*start, events.command));
            toState.push_back(MsSince(*start, events.state));
        }
        const auto floorStart = Clock::now();
        mosquitto_publish(publisher, nullptr, "bench/floor", 2, "ON", 1, false);
        failures += !events.WaitAfter(&Events::floor, floorStart);
        const auto pingStart = Clock::now();
        mosquitto_publish(publisher, nullptr, kPing, 2, "ON", 1, false);
        failures += !events.WaitAfter(&Events::pong, pingStart);
        const std::lock_guard lock(events.mutex);
        floor.push_back(MsSince(floorStart, events.floor));
        pingPong.push_back(MsSince(pingStart, events.pong));
    }
    if (relayd > 0) kill(relayd, SIGTERM);
    waitpid(relayd, nullptr, 0);
    const auto [manyMs, manyFloorMs] =
        failures == 0 ? ManyBoards(bin, folder, publisher) : std::pair{-1.0, -1.0};
    kill(broker, SIGTERM);
    waitpid(broker, nullptr, 0);
    if (failures > 0 || toBoard.empty()) {
        std::fprintf(stderr, "mqtt_latency: relayd did not carry out the commands\n");
        return 1;
    }
    bench::PrintRow("MQTT set -> bytes at the board (relayd, median)", bench::Median(toBoard),
                    bench::Median(floor), "ms", "publish -> subscriber on the same broker");
    bench::PrintRow("MQTT set -> state message (relayd, median)", bench::Median(toState),
                    bench::Median(pingPong), "ms", "request -> answer through the broker");
    if (manyMs < 0 || manyFloorMs < 0) {
        std::fprintf(stderr, "mqtt_latency: not every board's topics came\n");
        return 1;
    }
    bench::PrintRow("MQTT 256 boards x 16 channels: start -> every state and config (relayd)",
                    manyMs, manyFloorMs, "ms", "one client publishing as many messages");
    return 0;
}
