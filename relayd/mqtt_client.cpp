/*
 * Drives a libmosquitto client from the Qt event loop. Socket notifiers call mosquitto_loop_read
 * and mosquitto_loop_write, and a one-second timer calls mosquitto_loop_misc. Each loop call's
 * result goes through AfterLoop, which follows the socket as it changes and keeps the write
 * notifier on only while the library has data queued. When the socket vanishes or a call fails,
 * Lost drops the notifiers, logs, and starts the single-shot retry timer with the backoff's pause,
 * which leads back to Connect. OnConnect resets the backoff, publishes "online" retained, renews
 * the recorded subscriptions and emits connected.
 */
#include "relayd/mqtt_client.h"

#include <mosquitto.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace relayd {

namespace {

// Seconds between pings; also how long a connection attempt may stay unanswered.
constexpr int kKeepAliveS = 30;
// How often libmosquitto's housekeeping runs (pings, resends, the keep-alive check).
constexpr int kHousekeepingMs = 1000;
// setsockopt's "on".
constexpr int kOn = 1;

// libmosquitto's global state, set up once before the first client.
void InitLibrary() {
    // A function-local static, so mosquitto_lib_init runs only on the first call however many
    // clients are made.
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
}

// MOSQ_ERR_ERRNO means a system call failed and errno holds the reason, so this must run before
// anything else can change errno; other codes have the library's own text.
std::string ErrorText(int result) {
    if (result == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(result);
}

// libmosquitto reads a null pointer as "not given", so an empty field of the section becomes null,
// e.g. a username with no password.
const char* OrNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

MqttClient::MqttClient(const MqttConfig& config, const std::string& clientId,
                       std::string statusTopic, std::function<void(const std::string&)> log)
    : config_(config), statusTopic_(std::move(statusTopic)), log_(std::move(log)) {
    InitLibrary();
    // The user data is this, which is how the static callbacks find their client. Clean session is
    // true, so the broker keeps no subscriptions between connections, and OnConnect has to
    // subscribe again each time.
    handle_ = mosquitto_new(clientId.c_str(), true, this);
    mosquitto_int_option(handle_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(handle_, &MqttClient::OnConnect);
    mosquitto_disconnect_callback_set(handle_, &MqttClient::OnDisconnect);
    mosquitto_message_callback_set(handle_, &MqttClient::OnMessage);
    // The will travels in the CONNECT packet, so it is set before any attempt; the broker
    // publishes "offline", retained, when the connection ends without a DISCONNECT.
    mosquitto_will_set(handle_, statusTopic_.c_str(), static_cast<int>(kMqttOffline.size()),
                       kMqttOffline.data(), kMqttQos, true);
    if (!config_.username.empty())
        mosquitto_username_pw_set(handle_, config_.username.c_str(), OrNull(config_.password));
    // mosquitto_loop_misc sends the pings and notices a keep-alive that ran out; its result goes
    // through AfterLoop like that of every other loop call.
    housekeeping_.setInterval(kHousekeepingMs);
    connect(&housekeeping_, &QTimer::timeout, this,
            [this] { AfterLoop(mosquitto_loop_misc(handle_)); });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttClient::Connect);
}

MqttClient::~MqttClient() {
    // A clean goodbye does not fire the will: say "offline" first.
    if (connected_) {
        Publish(statusTopic_, std::string(kMqttOffline), true);
        mosquitto_disconnect(handle_);
    }
    // Runs before mosquitto_destroy closes the socket, so no notifier is left watching it.
    DropNotifiers();
    mosquitto_destroy(handle_);
}

// TLS is set before the first connection. If it fails, Start returns before the housekeeping timer
// starts or any attempt is made, and the client stays idle.
void MqttClient::Start() {
    if (!config_.tlsCa.empty()) {
        const int result =
            mosquitto_tls_set(handle_, config_.tlsCa.c_str(), nullptr, OrNull(config_.tlsCert),
                              OrNull(config_.tlsKey), nullptr);
        if (result != MOSQ_ERR_SUCCESS)
            return log_("MQTT: cannot use the TLS files of [mqtt] (" + ErrorText(result) +
                        "): not connecting");
    }
    housekeeping_.start();
    Connect();
}

void MqttClient::Connect() {
    // Cleared so that a failure of this attempt can reach Lost and schedule the next one.
    waiting_ = false;
    // The first attempt gives host, port and keep-alive; later ones reuse them through reconnect.
    // Both are asynchronous: the broker's answer arrives later through the read notifier and
    // OnConnect.
    const int result = attempted_ ? mosquitto_reconnect_async(handle_)
                                  : mosquitto_connect_async(handle_, config_.host.c_str(),
                                                            config_.port, kKeepAliveS);
    attempted_ = true;
    if (result != MOSQ_ERR_SUCCESS) return Lost(ErrorText(result));
    // On success AfterLoop finds the new socket and starts watching it.
    AfterLoop(result);
}

bool MqttClient::Publish(const std::string& topic, const std::string& payload, bool retain) {
    if (!connected_) return false;
    const int result =
        mosquitto_publish(handle_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), kMqttQos, retain);
    // The packet is only queued here; AfterLoop turns on the write notifier so the event loop
    // sends it.
    AfterLoop(result);
    return result == MOSQ_ERR_SUCCESS;
}

void MqttClient::Subscribe(const std::string& pattern) {
    // Recorded first, so OnConnect repeats it at every connection; while disconnected it is only
    // recorded.
    subscriptions_.push_back(pattern);
    if (connected_) AfterLoop(mosquitto_subscribe(handle_, nullptr, pattern.c_str(), kMqttQos));
}

void MqttClient::AfterLoop(int result) {
    const int socket = mosquitto_socket(handle_);
    if (socket < 0) {
        // The library closed the connection (lost, refused, or no answer within the
        // keep-alive).
        if (!waiting_) Lost(ErrorText(result == MOSQ_ERR_SUCCESS ? MOSQ_ERR_NO_CONN : result));
        return;
    }
    // A reconnect brings a new socket: the old notifiers go, and new ones watch the new
    // descriptor.
    if (socket != socket_) {
        DropNotifiers();
        socket_ = socket;
        readable_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        writable_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
        connect(readable_.get(), &QSocketNotifier::activated, this, [this] {
            // A broker without TCP_NODELAY (mosquitto's default) holds its next message
            // until ours acknowledges the last: acknowledge at once, not after up to 40 ms.
            setsockopt(socket_, IPPROTO_TCP, TCP_QUICKACK, &kOn, sizeof kOn);
            // Reads one packet; OnConnect, OnMessage and OnDisconnect fire from inside this call,
            // on the loop's thread.
            AfterLoop(mosquitto_loop_read(handle_, 1));
        });
        connect(writable_.get(), &QSocketNotifier::activated, this,
                [this] { AfterLoop(mosquitto_loop_write(handle_, 1)); });
    }
    // A socket is writable nearly all the time, so an always-on write notifier would fire without
    // pause; it is on only while the library has something to send.
    writable_->setEnabled(mosquitto_want_write(handle_));
}

void MqttClient::DropNotifiers() {
    // Called from a notifier's own signal: it goes once that returns.
    for (std::unique_ptr<QSocketNotifier>* notifier : {&readable_, &writable_}) {
        if (!*notifier) continue;
        (*notifier)->setEnabled(false);
        // release() takes the notifier from its unique_ptr, so deleteLater destroys it once the
        // running signal handler returns.
        notifier->release()->deleteLater();
    }
    // Resetting socket_ makes the next AfterLoop build new notifiers, even when the new socket
    // reuses the old descriptor number.
    socket_ = -1;
}

void MqttClient::Lost(const std::string& reason) {
    // OnDisconnect and AfterLoop can both report the same loss; only the first one logs and
    // schedules.
    if (waiting_) return;
    waiting_ = true;
    DropNotifiers();
    // Successive pauses run 1000, 2000, 4000, 8000, 16000, then 30000 ms for every later attempt.
    const int pauseMs = backoff_.NextMs();
    // The wording reads connected_ before it is cleared, which tells a dropped connection from a
    // failed attempt.
    log_(std::string(connected_ ? "MQTT: lost the broker " : "MQTT: cannot reach the broker ") +
         config_.host + ":" + std::to_string(config_.port) + " (" + reason + "); next attempt in " +
         std::to_string(pauseMs) + " ms");
    connected_ = false;
    retry_.start(pauseMs);
}

void MqttClient::OnConnect(mosquitto*, void* self, int result) {
    auto* client = static_cast<MqttClient*>(self);
    // A refusal is only logged; connected_ stays false.
    if (result != 0)
        return client->log_(std::string("MQTT: the broker refused the connection: ") +
                            mosquitto_connack_string(result));
    // Set before the Publish below, which refuses to send while disconnected.
    client->connected_ = true;
    client->backoff_.Reset();
    client->log_("MQTT: connected to " + client->config_.host + ":" +
                 std::to_string(client->config_.port));
    client->Publish(client->statusTopic_, std::string(kMqttOnline), true);
    for (const std::string& pattern : client->subscriptions_)
        mosquitto_subscribe(client->handle_, nullptr, pattern.c_str(), kMqttQos);
    emit client->connected();
}

void MqttClient::OnDisconnect(mosquitto*, void* self, int result) {
    auto* client = static_cast<MqttClient*>(self);
    // 0 is a disconnect this client asked for; any other code is turned into text.
    client->Lost(result == 0 ? "disconnected" : ErrorText(result));
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* client = static_cast<MqttClient*>(self);
    // MQTT payloads carry a length and no terminator and may hold zero bytes, so the copy uses
    // payloadlen.
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<std::size_t>(message->payloadlen));
    emit client->messageReceived(message->topic, payload, message->retain);
}

}  // namespace relayd
