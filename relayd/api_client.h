// One client of the API socket: request lines in (one at a time, in order), answers and
// events out through a bounded queue.
#pragma once

#include <QByteArray>
#include <QObject>
#include <string>

class QLocalSocket;

namespace relayd {

// Answers and events a client may leave unread before it is dropped.
inline constexpr qint64 kMaxQueuedBytes = 1024 * 1024;

class ApiClient : public QObject {
    Q_OBJECT

  public:
    // Takes over the connected socket; id names the client in the log.
    ApiClient(QLocalSocket* socket, int id, QObject* parent = nullptr);

    // Number of the client, counted from 1 since the start.
    int Id() const { return id_; }
    // The client's user id from its socket's credentials; -1 when they cannot be read.
    long long Uid() const { return uid_; }
    // Queues one line for the client; drops the client when its queue is full.
    void Write(const std::string& line);
    // Reads no further request until Release: the answer to the current one is pending.
    void Hold() { held_ = true; }
    // Goes on with the next request.
    void Release();
    // True once the client asked for events.
    bool Watching() const { return watching_; }
    void SetWatching() { watching_ = true; }
    // True once the client is gone or being dropped: write nothing more.
    bool Closing() const { return closing_; }

  signals:
    // One request line, without its line break.
    void requestLine(relayd::ApiClient* client, const std::string& line);
    // The client is gone (disconnected or dropped); it deletes itself later.
    void gone(relayd::ApiClient* client);
    // A line for the log about this client.
    void logLine(const std::string& line);

  private:
    void ProcessInput();
    void CloseForLongLine();
    void MarkGone();
    void OnDisconnected();

    QLocalSocket* socket_;
    int id_;
    long long uid_ = -1;
    QByteArray buffer_;
    bool held_ = false;
    bool watching_ = false;
    bool closing_ = false;
};

}  // namespace relayd
