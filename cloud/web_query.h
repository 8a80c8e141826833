// TWebQuery: fetches the board's relay state from the service, one query per wake-up, and
// lets a pending command check its confirmation against each state it receives.
#pragma once

#include <string>

#include "cloud/web_worker.h"

namespace cloud {

class TWebCommand;

class TWebQuery final : public WebWorker {
  public:
    // command is the worker whose confirmation each state is checked against; it must
    // outlive this worker's thread.
    TWebQuery(WebSession& session, TWebCommand& command) : WebWorker(session), command_(command) {}

  private:
    void RunCycle() override;
    // A command waiting for the query to end may go on now.
    void CycleEnded() override;
    // Posts the state result for a reply text and checks a pending command against it.
    void Notify(const std::string& replyText);

    TWebCommand& command_;
};

}  // namespace cloud
