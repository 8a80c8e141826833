// Debian's mosquitto broker and its command-line clients as processes of a test: a broker on
// a loopback address of the test's own (anonymous, or with a password file), a subscriber
// that records every message, and one-shot publishes. Header-only.
#pragma once

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <string>
#include <vector>

namespace relayd_test {

inline constexpr int kMqttWaitMs = 15000;
inline constexpr int kMqttPort = 1883;

// A broker's user name and password; empty for anonymous access.
struct MqttLogin {
    std::string username;
    std::string password;
};

class BrokerProcess {
  public:
    // A broker on address with the login (a password file when set) and extra config lines.
    BrokerProcess(std::string address, MqttLogin login = {}, std::string extra = {})
        : address_(std::move(address)), login_(std::move(login)) {
        // Started as root, mosquitto reads its files as the user "mosquitto".
        QFile::setPermissions(dir_.path(),
                              QFile::permissions(dir_.path()) | QFile::ReadOther | QFile::ExeOther);
        std::string config = "listener " + std::to_string(kMqttPort) + " " + address_ +
                             "\npersistence false\n" + extra;
        if (login_.username.empty()) {
            config += "allow_anonymous true\n";
        } else {
            const QString passwords = dir_.filePath("passwords");
            QProcess::execute("mosquitto_passwd",
                              {"-c", "-b", passwords, QString::fromStdString(login_.username),
                               QString::fromStdString(login_.password)});
            QFile::setPermissions(passwords, QFile::permissions(passwords) | QFile::ReadOther);
            config += "allow_anonymous false\npassword_file " + passwords.toStdString() + "\n";
        }
        QFile file(dir_.filePath("mosquitto.conf"));
        if (file.open(QIODevice::WriteOnly)) file.write(config.data(), qint64(config.size()));
        file.close();
        Start();
    }
    ~BrokerProcess() { Stop(); }
    BrokerProcess(const BrokerProcess&) = delete;
    BrokerProcess& operator=(const BrokerProcess&) = delete;

    // Starts (again) and waits until it takes connections.
    bool Start() {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start("mosquitto", {"-c", dir_.filePath("mosquitto.conf")});
        started_ = process_.waitForStarted(kMqttWaitMs) &&
                   QTest::qWaitFor([&] { return Listening(); }, kMqttWaitMs);
        return started_;
    }
    // Killed without a word to its clients.
    void Kill() {
        process_.kill();
        process_.waitForFinished(kMqttWaitMs);
    }
    void Stop() {
        process_.terminate();
        process_.waitForFinished(kMqttWaitMs);
    }

    bool Started() const { return started_; }
    const std::string& Address() const { return address_; }
    const MqttLogin& Login() const { return login_; }
    // The CA file clients trust when the broker's listener takes TLS; empty without.
    QString caFile;
    // The broker's folder, for files its config names.
    QString Folder() const { return dir_.path(); }

  private:
    bool Listening() {
        QTcpSocket probe;
        probe.connectToHost(QString::fromStdString(address_), kMqttPort);
        return probe.waitForConnected(kMqttWaitMs);
    }

    std::string address_;
    MqttLogin login_;
    QTemporaryDir dir_;
    QProcess process_;
    bool started_ = false;
};

// The arguments that reach broker as login.
inline QStringList ClientArguments(const BrokerProcess& broker, const MqttLogin& login) {
    QStringList arguments{"-h", QString::fromStdString(broker.Address()), "-p",
                          QString::number(kMqttPort)};
    if (!broker.caFile.isEmpty()) arguments << "--cafile" << broker.caFile;
    if (!login.username.empty())
        arguments << "-u" << QString::fromStdString(login.username) << "-P"
                  << QString::fromStdString(login.password);
    return arguments;
}

// One message a subscriber got.
struct MqttMessage {
    bool retained = false;
    std::string topic;
    std::string payload;
};

// mosquitto_sub on every topic, from its start on.
class Subscriber {
  public:
    explicit Subscriber(const BrokerProcess& broker, const std::string& pattern = "#")
        : Subscriber(broker, broker.Login(), pattern) {}
    Subscriber(const BrokerProcess& broker, const MqttLogin& login, const std::string& pattern) {
        // Retain flag, topic and payload, one message a line (no payload holds a line break).
        process_.start("mosquitto_sub", ClientArguments(broker, login) +
                                            QStringList{"-t", QString::fromStdString(pattern), "-q",
                                                        "1", "-F", "%r %t %p"});
        process_.waitForStarted(kMqttWaitMs);
    }
    ~Subscriber() {
        process_.terminate();
        process_.waitForFinished(kMqttWaitMs);
    }

    // Every message so far, in arrival order.
    const std::vector<MqttMessage>& Messages() {
        while (process_.canReadLine()) {
            const std::string line = process_.readLine().trimmed().toStdString();
            MqttMessage message;
            message.retained = line.starts_with("1 ");
            const std::size_t blank = line.find(' ', 2);
            message.topic = line.substr(2, blank == std::string::npos ? blank : blank - 2);
            if (blank != std::string::npos) message.payload = line.substr(blank + 1);
            messages_.push_back(message);
        }
        return messages_;
    }
    // The last payload of each topic (an empty one included).
    std::map<std::string, std::string> Latest() {
        std::map<std::string, std::string> latest;
        for (const MqttMessage& message : Messages()) latest[message.topic] = message.payload;
        return latest;
    }
    // How many messages came on topic with payload (any payload when null).
    int Count(const std::string& topic, const char* payload = nullptr) {
        int count = 0;
        for (const MqttMessage& message : Messages())
            count += message.topic == topic && (payload == nullptr || message.payload == payload);
        return count;
    }
    // Waits until there are more than `before` messages on topic with payload.
    bool WaitFor(const std::string& topic, const char* payload, int before = 0,
                 int waitMs = kMqttWaitMs) {
        return QTest::qWaitFor([&] { return Count(topic, payload) > before; }, waitMs);
    }

  private:
    QProcess process_;
    std::vector<MqttMessage> messages_;
};

// mosquitto_pub: one message with QoS 1, done when the broker has it.
inline bool Publish(const BrokerProcess& broker, const std::string& topic,
                    const std::string& payload, bool retain = false) {
    QStringList arguments =
        ClientArguments(broker, broker.Login()) +
        QStringList{
            "-q", "1", "-t", QString::fromStdString(topic), "-m", QString::fromStdString(payload)};
    if (retain) arguments << "-r";
    return QProcess::execute("mosquitto_pub", arguments) == 0;
}

}  // namespace relayd_test
