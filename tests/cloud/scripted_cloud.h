// A stand-in for the cloud relay service, on 127.0.0.1 and an ephemeral port inside the test
// process. Each test scripts the replies per path and reads back the requests it received.
// A plain HTTP/1.1 server on POSIX sockets, so that a reply can also be no reply at all:
// connections are kept alive until the client or a scripted hang-up closes them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cloud_test {

inline constexpr char kQueryPath[] = "/SyncServiceImpl.svc/ORO20473053N93Y";
inline constexpr char kCommandPath[] = "/SyncServiceImpl.svc/BH407J5Q77Z3H9";

// One scripted answer.
struct Reply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};  // waits this long (or until the server stops) first
    bool hangUp = false;                 // closes the connection instead of answering
};

// The service's XML reply holding text, as the service writes it.
std::string XmlReply(const std::string& text);

// One request as the server received it.
struct ReceivedRequest {
    std::string path;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class ScriptedCloud {
  public:
    ScriptedCloud();
    ~ScriptedCloud();
    ScriptedCloud(const ScriptedCloud&) = delete;
    ScriptedCloud& operator=(const ScriptedCloud&) = delete;

    // "127.0.0.1:<port>", to be used as the cloud server.
    std::string Host() const;

    // Replies to the next requests on path, in order; then the default reply.
    void Script(const std::string& path, std::vector<Reply> replies);
    // The reply once the script of path has run out (initially an empty 404).
    void SetDefault(const std::string& path, Reply reply);
    // While held, requests on path wait (up to 30 s, or until released or the server stops)
    // before they are answered.
    void Hold(const std::string& path);
    void Release(const std::string& path);

    // All requests received so far, in order of arrival.
    std::vector<ReceivedRequest> Requests() const;
    // How many requests on path have been received.
    std::size_t Count(const std::string& path) const;
    // Waits (at most timeout) until count requests on path have been received.
    bool WaitForCount(const std::string& path, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  private:
    void AcceptConnections();
    // Serves the requests of one connection until either side closes it.
    void Serve(int connection);
    Reply Answer(const ReceivedRequest& request);

    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex lock_;
    std::vector<int> connections_;      // open connections, guarded by lock_
    std::vector<std::thread> servers_;  // one per accepted connection, guarded by lock_
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::string, std::deque<Reply>> scripts_;
    std::map<std::string, Reply> defaults_;
    std::map<std::string, bool> held_;
    std::vector<ReceivedRequest> requests_;
};

}  // namespace cloud_test
