// A client of relayd's API socket for tests: writes request lines, reads answer lines with
// a bounded wait.
#pragma once

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <string>

namespace relayd_test {

inline constexpr int kApiWaitMs = 10000;

class ApiTestClient {
  public:
    explicit ApiTestClient(const QString& path) {
        socket_.connectToServer(path);
        connected_ = socket_.waitForConnected(kApiWaitMs);
    }

    bool Connected() const { return connected_; }
    QLocalSocket& Socket() { return socket_; }

    void Write(const std::string& line) {
        socket_.write(line.data(), static_cast<qint64>(line.size()));
        socket_.flush();
    }
    // The next line (without its line break); empty when none came in time.
    std::string ReadLine(int waitMs = kApiWaitMs) {
        QDeadlineTimer deadline(waitMs);
        while (!socket_.canReadLine()) {
            // An event loop runs meanwhile: the daemon may live in this process.
            QSignalSpy arrived(&socket_, &QLocalSocket::readyRead);
            if (deadline.hasExpired() || !arrived.wait(static_cast<int>(deadline.remainingTime())))
                return {};
        }
        std::string line = socket_.readLine().toStdString();
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    // Writes one request line and reads the answer.
    std::string Ask(const std::string& request) {
        Write(request + "\n");
        return ReadLine();
    }

  private:
    QLocalSocket socket_;
    bool connected_ = false;
};

}  // namespace relayd_test
