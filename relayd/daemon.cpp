/*
 * Runs relayd: Start checks for and replaces the API socket, then builds one Board per configured
 * section, each with an optional board port, and Reload compares a new configuration with boards_
 * by name. Board signals become event lines that Broadcast sends to the web page and to watching
 * API clients. Each client request line is parsed and dispatched by Handle, and switching goes
 * through Board::Submit. A confirmed switch or a journal query holds the client until its answer
 * is written. The scheduler and the web backend look boards up in boards_ on each call, so they
 * follow reloads.
 */
#include "relayd/daemon.h"

#include <sys/stat.h>

#include <QLocalSocket>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <set>

#include "protocol/relay_protocol.h"
#include "relayd/api_client.h"
#include "relayd/command_source.h"
#include "relayd/safety_hooks.h"
#include "relayd/safety_lines.h"
#include "relayd/web_server.h"

namespace relayd {

namespace {

// How long a connect to an existing socket file may take to tell a live relayd.
constexpr int kLiveSocketProbeMs = 500;
// The API socket: read and write for relayd's user and group.
constexpr mode_t kSocketMode = 0660;

std::chrono::system_clock::time_point Now() {
    return std::chrono::system_clock::now();
}

// The command text that switches one channel or all.
std::string SwitchCommand(int channel, bool on) {
    return channel == kAllChannels ? relay::BuildAllCommand(on, "")
                                   : relay::BuildChannelCommand(channel, on, "");
}

}  // namespace

// The scheduler looks a board up in boards_ on each call, so a name that a reload removed yields
// nullptr.
Daemon::Daemon(ConnectionFactory factory, LogSink log)
    : factory_(std::move(factory)),
      log_(std::move(log)),
      scheduler_(
          [this](const std::string& name) {
              const auto found = boards_.find(name);
              return found != boards_.end() ? found->second.board.get() : nullptr;
          },
          log_) {
    // These options set the socket file's first permissions; Start narrows them to 0660 with chmod
    // after listening.
    server_.setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &Daemon::OnNewClient);
}

Daemon::~Daemon() {
    // The journal's thread answers through this object's event queue: it stops first.
    journal_.reset();
    // Clients go first: a board's pending confirmations answer them as it goes.
    for (ApiClient* client : clients_) disconnect(client, nullptr, this, nullptr);
    // Boards are cleared in the body, so they go while scheduler_ and web_ still exist; those
    // members are destroyed only after the body returns.
    boards_.clear();
}

// error is written without a null check, so callers must pass a valid pointer. The first board
// port that fails to listen ends Start with false, and the boards added before it stay in boards_
// and keep running.
bool Daemon::Start(const Config& config, const std::string& socketPath, std::string* error) {
    const QString path = QString::fromStdString(socketPath);
    QLocalSocket probe;
    probe.connectToServer(path);
    // A connect that succeeds within 500 ms means another process serves this path. Otherwise the
    // file is treated as stale and removed before listening.
    if (probe.waitForConnected(kLiveSocketProbeMs)) {
        *error = "another relayd already listens on " + socketPath;
        return false;
    }
    QLocalServer::removeServer(path);
    if (!server_.listen(path)) {
        *error = "cannot listen on " + socketPath + ": " + server_.errorString().toStdString();
        return false;
    }
    // Qt gives user and group rwx; a socket needs no x.
    chmod(socketPath.c_str(), kSocketMode);
    scheduler_.SetSchedules(config.schedules);
    for (const BoardConfig& board : config.boards) {
        AddBoard(board);
        // boards_.at finds the entry that AddBoard just stored. If two sections share a name, the
        // second assignment replaces the first board.
        if (!OpenPort(boards_.at(board.name), error)) return false;
    }
    emit boardsChanged();
    return true;
}

// Having no [web] section counts as success and starts nothing. The token is loaded or created
// before the server is built, and both backend lambdas read boards_ on each call.
bool Daemon::StartWeb(const WebConfig& config, const std::string& stateDir, std::string* error) {
    if (!config.Enabled()) return true;
    const std::optional<std::string> token = LoadOrCreateWebToken(stateDir, error);
    if (!token) return false;
    WebBackend backend{[this] {
                           std::vector<StateView> views;
                           for (const auto& [name, served] : boards_)
                               views.push_back(View(*served.board));
                           return views;
                       },
                       [this](const SetRequest& set) { return WebSwitch(set); }, log_};
    web_ = std::make_unique<WebServer>(config, *token, std::move(backend));
    if (!web_->Listen(error)) return false;
    log_("web page on " + web_->Address() + " (relayctl web-url adds the token)");
    return true;
}

std::vector<Board*> Daemon::Boards() const {
    std::vector<Board*> boards;
    for (const auto& [name, served] : boards_) boards.push_back(served.board.get());
    return boards;
}

// wanted points into config, so its pointers are valid only during this call. There are three
// passes: erase removed and re-linked boards, add the boards that are missing, then open any ports
// that are not yet open.
void Daemon::Reload(const Config& config) {
    scheduler_.SetSchedules(config.schedules);
    std::map<std::string, const BoardConfig*> wanted;
    for (const BoardConfig& board : config.boards) wanted[board.name] = &board;
    // Removed and re-linked boards go first, and moved board ports close, so that their
    // addresses are free for the boards that take them now.
    std::set<std::string> relinked;
    for (auto it = boards_.begin(); it != boards_.end();) {
        const auto found = wanted.find(it->first);
        Served& served = it->second;
        // A board whose link is unchanged keeps its Board object and its link, and Update applies
        // the rest. For example, a board whose poll interval changes from 1000 to 500 ms stays
        // here. If its serve address changes, only the port is dropped, so the last pass reopens
        // it at the new address.
        if (found != wanted.end() && served.board->Config().SameLink(*found->second)) {
            if (served.board->Config().serve != found->second->serve) served.port.reset();
            served.board->Update(*found->second);
            ++it;
            continue;
        }
        if (found == wanted.end()) {
            log_("board \"" + it->first + "\" removed");
        } else {
            log_("board \"" + it->first + "\" changed: linking it again");
            relinked.insert(it->first);
        }
        // Erasing destroys the Board and its BoardPort. This frees their addresses before the last
        // loop opens ports for the boards that take them now.
        it = boards_.erase(it);
    }
    for (const BoardConfig& board : config.boards) {
        if (boards_.contains(board.name)) continue;
        // A board erased above because its link changed comes back here; it was logged as "linking
        // it again", so it is not logged as added.
        if (!relinked.contains(board.name)) log_("board \"" + board.name + "\" added");
        AddBoard(board);
    }
    for (auto& [name, served] : boards_) {
        std::string error;
        // OpenPort skips boards with no serve address and boards whose port is still open, so only
        // new, re-linked and moved ports open here. A failure is logged and the reload goes on.
        if (!OpenPort(served, &error)) log_(error);
    }
    if (web_) web_->PublishSnapshot();
    emit boardsChanged();
}

// The lambdas capture raw. Qt drops these connections when the Board, their sender, is destroyed,
// so a removed board never calls into them.
void Daemon::AddBoard(const BoardConfig& config) {
    auto board = std::make_unique<Board>(config, factory_(config));
    Board* raw = board.get();
    connect(raw, &Board::channelChanged, this, [this, raw](int channel, ChannelState state) {
        Broadcast(StateEventLine(raw->Config().name, channel, state, Now()));
    });
    connect(raw, &Board::onlineChanged, this, [this, raw](bool online) {
        log_("board \"" + raw->Config().name + "\" is " + (online ? "online" : "offline"));
        Broadcast(OnlineEventLine(raw->Config().name, online, Now()));
    });
    connect(raw, &Board::interlockBreached, this, [this, raw](const std::vector<int>& channels) {
        log_(InterlockBreachText(raw->Config().name, channels));
        Broadcast(InterlockEventLine(raw->Config().name, channels, Now()));
    });
    // journal_ is null here when SetJournal was not called. The scheduler callback captures the
    // board's name rather than the pointer.
    AttachSafety(*raw, journal_.get(), log_,
                 [this, name = config.name] { scheduler_.BoardLinked(name); });
    // The entry is stored before raw->Start(), so lookups by name during start find it. The port
    // stays null until OpenPort fills it.
    boards_[config.name] = Served{std::move(board), nullptr};
    raw->Start();
}

bool Daemon::OpenPort(Served& served, std::string* error) {
    const BoardConfig& config = served.board->Config();
    // Returning early when there is no serve address or the port is already open makes repeated
    // calls harmless, which Reload relies on.
    if (config.serve.empty() || served.port) return true;
    Board* board = served.board.get();
    PortBackend backend{
        [board] { return board->Report(); },
        [this, board](const std::string& command) {
            // Commands arriving on the board port are submitted under the board-port source, and a
            // refusal is only logged.
            if (const auto refused = board->Submit(command, std::string(kSourceBoardPort)))
                log_("board port: " + *refused);
        }};
    auto port = std::make_unique<BoardPort>(QHostAddress(QString::fromStdString(config.serve)),
                                            std::move(backend));
    // On failure the reason gets the board's name as a prefix and the port is discarded, so the
    // next Reload tries to open it again.
    if (!port->Listen(error)) {
        *error = "board \"" + config.name + "\": " + *error;
        return false;
    }
    served.port = std::move(port);
    return true;
}

void Daemon::OnNewClient() {
    // nextPendingConnection returns null once the queue is empty, so the loop takes every
    // connection waiting now. Each client is parented to this object.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        auto* client = new ApiClient(socket, nextClient_++, this);
        clients_.push_back(client);
        connect(client, &ApiClient::requestLine, this, &Daemon::OnRequest);
        connect(client, &ApiClient::logLine, this, [this](const std::string& line) { log_(line); });
        connect(client, &ApiClient::gone, this,
                [this](ApiClient* gone) { std::erase(clients_, gone); });
    }
}

void Daemon::OnRequest(ApiClient* client, const std::string& line) {
    const ParsedRequest parsed = ParseRequestLine(line);
    // A line that does not parse gets only the parser's error; nothing is dispatched.
    if (!parsed.request) return client->Write(ErrorLine(parsed.error));
    Handle(client, *parsed.request);
}

Board* Daemon::FindBoard(ApiClient* client, const std::string& name) {
    const auto found = boards_.find(name);
    if (found != boards_.end()) return found->second.board.get();
    client->Write(ErrorLine("unknown board \"" + name + "\""));
    return nullptr;
}

// A channel above the board's count is refused with an error. kAllChannels expands to every
// channel from 1 to count, and any other number gives just that channel. For example, with 8
// channels, 3 gives {3} and 9 gives the error "has 8 channels". A value below 1 other than
// kAllChannels yields an empty list.
std::optional<std::vector<int>> Daemon::Channels(ApiClient* client, const Board& board,
                                                 int channel) {
    const int count = board.Config().channels;
    if (channel > count) {
        client->Write(ErrorLine("board \"" + board.Config().name + "\" has " +
                                std::to_string(count) + " channels"));
        return std::nullopt;
    }
    std::vector<int> channels;
    for (int k = 1; k <= count; ++k)
        if (channel == kAllChannels || channel == k) channels.push_back(k);
    return channels;
}

void Daemon::Handle(ApiClient* client, const Request& request) {
    if (std::holds_alternative<BoardsRequest>(request)) {
        std::vector<BoardSummary> summaries;
        for (const auto& [name, served] : boards_)
            summaries.push_back({name, served.board->Online(), served.board->Config().channels});
        return client->Write(BoardsLine(summaries));
    }
    if (std::holds_alternative<WatchRequest>(request)) {
        client->SetWatching();
        return client->Write(OkLine());
    }
    if (std::holds_alternative<WebUrlRequest>(request))
        return client->Write(web_ ? WebUrlLine(web_->Url())
                                  : ErrorLine("the web page is off: the configuration has no "
                                              "[web] section"));
    if (const auto* state = std::get_if<StateRequest>(&request)) {
        const Board* board = FindBoard(client, state->board);
        if (board == nullptr) return;
        return client->Write(StateLine(View(*board)));
    }
    if (const auto* set = std::get_if<SetRequest>(&request)) {
        Board* board = FindBoard(client, set->board);
        if (board == nullptr) return;
        // Each switched channel becomes one Expectation, so Confirm can wait for all of them.
        const std::optional<std::vector<int>> channels = Channels(client, *board, set->channel);
        if (!channels) return;
        std::vector<Expectation> expected;
        for (const int channel : *channels) expected.push_back({channel, set->on});
        return HandleSwitch(client, *board, SwitchCommand(set->channel, set->on),
                            std::move(expected), set->confirm, set->timeoutMs);
    }
    if (const auto* pulse = std::get_if<PulseRequest>(&request)) {
        Board* board = FindBoard(client, pulse->board);
        // Channels is called here only to check the channel number; its list is thrown away.
        if (board == nullptr || !Channels(client, *board, pulse->channel)) return;
        const std::string delay = relay::DelaySuffix(pulse->seconds);
        const std::string command = pulse->channel == kAllChannels
                                        ? relay::BuildAllCommand(true, delay)
                                        : relay::BuildChannelCommand(pulse->channel, true, delay);
        // Pulse and send requests carry no expectations and never ask for confirmation, so their
        // OK means only that Submit accepted the command.
        return HandleSwitch(client, *board, command, {}, false, 0);
    }
    if (const auto* log = std::get_if<LogRequest>(&request)) return HandleLog(client, *log);
    // This branch assumes that every remaining alternative is SendRequest. A new Request
    // alternative without its own branch above would make std::get throw.
    const auto& send = std::get<SendRequest>(request);
    Board* board = FindBoard(client, send.board);
    if (board == nullptr) return;
    HandleSwitch(client, *board, send.text, {}, false, 0);
}

void Daemon::HandleSwitch(ApiClient* client, Board& board, const std::string& command,
                          std::vector<Expectation> expected, bool confirm, int timeoutMs) {
    // The command is submitted under the requesting client's uid, and a refusal goes back to the
    // client as an error.
    if (const std::optional<std::string> refused = board.Submit(command, ApiSource(client->Uid())))
        return client->Write(ErrorLine(*refused));
    if (!confirm) return client->Write(OkLine());
    // Later requests of this client wait, so that its answers stay in order.
    client->Hold();
    board.Confirm(std::move(expected), timeoutMs, client,
                  [client](const std::optional<std::string>& error) {
                      // The answer is written before Release, so the requests held behind it are
                      // answered after it.
                      client->Write(error ? ErrorLine(*error) : OkLine());
                      client->Release();
                  });
}

void Daemon::HandleLog(ApiClient* client, const LogRequest& request) {
    // With no journal set, log requests are refused at once, without holding the client.
    if (!journal_) return client->Write(ErrorLine("the journal is off (journal-days = 0)"));
    // The journal reads on its own thread; the answer comes back through the event loop.
    client->Hold();
    // The QPointer becomes null if the client is deleted while the journal reads, and the queued
    // lambda then drops the answer.
    const QPointer<ApiClient> target(client);
    journal_->Query(
        {request.board, request.sinceMs, request.limit},
        [this, target](std::vector<JournalEntry> entries, std::optional<std::string> error) {
            // The journal calls this from its own thread. The queued invoke moves the write onto
            // this object's thread, with the entries and the error moved into the lambda.
            QMetaObject::invokeMethod(
                this,
                [target, entries = std::move(entries), error = std::move(error)] {
                    if (!target) return;
                    target->Write(error ? ErrorLine(*error) : LogLine(entries));
                    target->Release();
                },
                Qt::QueuedConnection);
        });
}

StateView Daemon::View(const Board& board) const {
    // The view lists channels 1 to the configured count, each with its state and its caption as
    // clients see it.
    StateView view{board.Config().name, board.Online(), board.AgeMs(), {}};
    for (int channel = 1; channel <= board.Config().channels; ++channel)
        view.channels.push_back({channel, board.State(channel), board.Config().Caption(channel)});
    return view;
}

// Makes the same board and channel-count checks as FindBoard and Channels, but returns the reason
// instead of writing it. Web switches are submitted under the web source and are never confirmed.
std::optional<std::string> Daemon::WebSwitch(const SetRequest& set) {
    const auto found = boards_.find(set.board);
    if (found == boards_.end()) return "unknown board \"" + set.board + "\"";
    Board& board = *found->second.board;
    if (set.channel > board.Config().channels)
        return "board \"" + set.board + "\" has " + std::to_string(board.Config().channels) +
               " channels";
    return board.Submit(SwitchCommand(set.channel, set.on), std::string(kSourceWeb));
}

void Daemon::Broadcast(const std::string& line) {
    // The web page gets every event; API clients get it only when they asked to watch and are not
    // closing.
    if (web_) web_->Publish(line);
    // A client dropped while writing leaves the list; walk a copy.
    const std::vector<ApiClient*> clients = clients_;
    for (ApiClient* client : clients)
        if (client->Watching() && !client->Closing()) client->Write(line);
}

}  // namespace relayd
