#include "tests/cloud/scripted_cloud.h"

#include <httplib.h>

namespace cloud_test {

std::string XmlReply(const std::string& text) {
    return "<string xmlns=\"http://schemas.microsoft.com/2003/10/Serialization/\">" + text +
           "</string>";
}

ScriptedCloud::ScriptedCloud() : server_(std::make_unique<httplib::Server>()) {
    server_->set_keep_alive_timeout(1);
    server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
        ReceivedRequest received{request.path, request.body, {}};
        for (const auto& [name, value] : request.headers) {
            // httplib records the socket's addresses among the headers; none came on the wire.
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                name != "LOCAL_PORT") {
                received.headers.emplace_back(name, value);
            }
        }
        const Reply reply = Answer(received);
        response.status = reply.status;
        response.set_content(reply.body, "application/xml");
    });
    // Bound means listening: connections wait in the backlog until the loop accepts them.
    port_ = server_->bind_to_any_port("127.0.0.1");
    listener_ = std::thread([this] { server_->listen_after_bind(); });
}

ScriptedCloud::~ScriptedCloud() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    listener_.join();
}

std::string ScriptedCloud::Host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

void ScriptedCloud::Script(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard guard(lock_);
    scripts_[path].assign(replies.begin(), replies.end());
}

void ScriptedCloud::SetDefault(const std::string& path, Reply reply) {
    std::lock_guard guard(lock_);
    defaults_[path] = std::move(reply);
}

void ScriptedCloud::Hold(const std::string& path) {
    std::lock_guard guard(lock_);
    held_[path] = true;
}

void ScriptedCloud::Release(const std::string& path) {
    {
        std::lock_guard guard(lock_);
        held_[path] = false;
    }
    changed_.notify_all();
}

std::vector<ReceivedRequest> ScriptedCloud::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

std::size_t ScriptedCloud::Count(const std::string& path) const {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const ReceivedRequest& request : requests_) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

bool ScriptedCloud::WaitForCount(const std::string& path, std::size_t count,
                                 std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] {
        std::size_t seen = 0;
        for (const ReceivedRequest& request : requests_) {
            seen += request.path == path ? 1 : 0;
        }
        return seen >= count;
    });
}

Reply ScriptedCloud::Answer(const ReceivedRequest& request) {
    std::unique_lock guard(lock_);
    requests_.push_back(request);
    changed_.notify_all();
    Reply reply{404, "", {}};
    if (auto script = scripts_.find(request.path);
        script != scripts_.end() && !script->second.empty()) {
        reply = script->second.front();
        script->second.pop_front();
    } else if (auto fallback = defaults_.find(request.path); fallback != defaults_.end()) {
        reply = fallback->second;
    }
    changed_.wait_for(guard, std::chrono::seconds(30),
                      [&] { return stopping_ || !held_[request.path]; });
    changed_.wait_for(guard, reply.delay, [&] { return stopping_; });
    return reply;
}

}  // namespace cloud_test
