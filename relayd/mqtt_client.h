// relayd's connection to an MQTT broker: libmosquitto driven by the Qt event loop (its
// socket watched by notifiers, its housekeeping on a timer), so that every callback runs on
// the loop's thread. Reconnects with growing pauses; relayd's status topic says "online"
// while connected and "offline" (the last will) when it is gone.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "relayd/mqtt_config.h"
#include "relayd/mqtt_topics.h"

struct mosquitto;
struct mosquitto_message;

namespace relayd {

class MqttClient : public QObject {
    Q_OBJECT

  public:
    // The broker and credentials of config; clientId replaces an empty client-id;
    // statusTopic carries "online"/"offline"; log gets one line per connection change.
    MqttClient(const MqttConfig& config, const std::string& clientId, std::string statusTopic,
               std::function<void(const std::string&)> log);
    // Says "offline" on the status topic and disconnects.
    ~MqttClient() override;

    // Starts connecting.
    void Start();
    // True between the broker's acceptance and the loss of the connection.
    bool Connected() const { return connected_; }
    // Publishes with QoS 1 while connected; false (nothing kept) otherwise.
    bool Publish(const std::string& topic, const std::string& payload, bool retain);
    // Subscribes now and at every later connection.
    void Subscribe(const std::string& pattern);

  signals:
    // The broker accepted the connection (again): time to publish everything retained.
    void connected();
    // A message of a subscription; retained when the broker kept it from before.
    void messageReceived(const std::string& topic, const std::string& payload, bool retained);

  private:
    static void OnConnect(mosquitto* handle, void* self, int result);
    static void OnDisconnect(mosquitto* handle, void* self, int result);
    static void OnMessage(mosquitto* handle, void* self, const mosquitto_message* message);

    void Connect();
    // Handles a loop call's result and follows the socket and its wish to write.
    void AfterLoop(int result);
    void Lost(const std::string& reason);
    void DropNotifiers();

    MqttConfig config_;
    std::string statusTopic_;
    std::function<void(const std::string&)> log_;
    mosquitto* handle_ = nullptr;
    bool attempted_ = false;  // the first attempt connects, later ones reconnect
    bool connected_ = false;
    bool waiting_ = false;  // for the pause before the next attempt
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;
    QTimer housekeeping_;
    QTimer retry_;
    ReconnectBackoff backoff_;
    std::vector<std::string> subscriptions_;
};

}  // namespace relayd
