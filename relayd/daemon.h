// relayd's core: the boards of the configuration, the API socket and its clients, the
// board ports, and reloads.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <map>
#include <memory>
#include <string>

#include "relayd/api_lines.h"
#include "relayd/board.h"
#include "relayd/board_connection.h"
#include "relayd/board_port.h"
#include "relayd/config.h"
#include "relayd/journal.h"
#include "relayd/scheduler.h"

namespace relayd {

class ApiClient;
class WebServer;

// Where relayd's log lines go (standard error in the program).
using LogSink = std::function<void(const std::string& line)>;

class Daemon : public QObject {
    Q_OBJECT

  public:
    Daemon(ConnectionFactory factory, LogSink log);
    ~Daemon() override;

    // Takes the journal (before Start; without one, nothing is journaled and "log" is
    // refused). It stops before the daemon's boards and clients go.
    void SetJournal(std::unique_ptr<Journal> journal) { journal_ = std::move(journal); }
    // Listens on the API socket (mode 0660; a stale socket file is replaced, a live one is
    // not) and starts the boards; false with a reason when the socket or a board port
    // cannot listen.
    bool Start(const Config& config, const std::string& socketPath, std::string* error);
    // Serves the web page when the configuration has a [web] section, with the access token
    // kept in stateDir; false with a reason when it cannot.
    bool StartWeb(const WebConfig& config, const std::string& stateDir, std::string* error);
    // Takes a reloaded configuration: boards added and removed, boards reached in another
    // way re-linked, the others keep their link.
    void Reload(const Config& config);
    // The boards served now.
    std::vector<Board*> Boards() const;

  signals:
    // Boards were started, added, removed or re-linked (at the start and each reload).
    void boardsChanged();

  private:
    struct Served {
        std::unique_ptr<Board> board;
        std::unique_ptr<BoardPort> port;
    };

    void OnNewClient();
    void OnRequest(ApiClient* client, const std::string& line);
    void Handle(ApiClient* client, const Request& request);
    void HandleSwitch(ApiClient* client, Board& board, const std::string& command,
                      std::vector<Expectation> expected, bool confirm, int timeoutMs);
    // The board the request names, or nothing after answering the client with an error.
    Board* FindBoard(ApiClient* client, const std::string& name);
    // The channels a request switches, or nothing after answering with an error.
    std::optional<std::vector<int>> Channels(ApiClient* client, const Board& board, int channel);
    void AddBoard(const BoardConfig& config);
    bool OpenPort(Served& served, std::string* error);
    void Broadcast(const std::string& line);
    void HandleLog(ApiClient* client, const LogRequest& request);
    StateView View(const Board& board) const;
    // A switching request of the web page handed to its board; the reason when it cannot be.
    std::optional<std::string> WebSwitch(const SetRequest& set);

    ConnectionFactory factory_;
    LogSink log_;
    QLocalServer server_;
    std::map<std::string, Served> boards_;
    std::vector<ApiClient*> clients_;
    int nextClient_ = 1;
    std::unique_ptr<Journal> journal_;
    Scheduler scheduler_;
    std::unique_ptr<WebServer> web_;
};

}  // namespace relayd
