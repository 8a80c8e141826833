// The link to a board through the cloud relay service: one state query per poll step, a
// command only while the last query succeeded, each command's result as commandFinished().
// The cloud client comes from a factory called when the link is first given credentials,
// so a program that never uses the cloud never loads it.
#pragma once

#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <string>

#include "boardlink/board_link.h"
#include "boardlink/link_health.h"
#include "cloud/web_client.h"
#include "cloud/web_controller.h"

namespace boardlink {

// Makes the cloud client, which delivers its results through the poster (on any thread);
// nullptr when it cannot (error then says why).
using WebClientFactory = std::function<std::unique_ptr<cloud::WebClient>(cloud::ResultPoster poster,
                                                                         std::string* error)>;

class CloudBoardLink final : public BoardLink {
    Q_OBJECT

  public:
    explicit CloudBoardLink(WebClientFactory factory, int channelCount, int pollMs = kDefaultPollMs,
                            QObject* parent = nullptr);
    // Stops the client's workers first, so no result is posted to a link that is gone.
    ~CloudBoardLink() override;

    // The service and the board's credentials; makes the client when there is none yet.
    void setCredentials(const std::string& server, const std::string& deviceId,
                        const std::string& password);
    void stop() override;
    void tick() override;
    SendResult send(std::string_view command) override;
    void queryNow() override;
    Transport transport() const override { return Transport::kCloud; }
    bool writable() const override { return client_ && state() == LinkState::kOnline; }

    // One result of the client, on the link's thread.
    void handleResult(const cloud::WebResult& result);
    // Why the client could not be made; empty when it was.
    const std::string& clientProblem() const { return clientProblem_; }
    // The age of the last good state and the last results.
    const LinkHealth& health() const { return health_; }
    // The steady clock of health(), in milliseconds.
    std::int64_t nowMs() const { return clock_.elapsed(); }

  private:
    void CheckSilence();

    WebClientFactory factory_;
    std::unique_ptr<cloud::WebClient> client_;
    std::string clientProblem_;
    LinkHealth health_;
    QElapsedTimer clock_;
    std::int64_t quietSinceMs_ = 0;  // the last good state
};

}  // namespace boardlink
