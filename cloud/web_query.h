// TWebQuery: fetches the board's relay state from the service, one query per wake-up, and
// lets a pending command check its confirmation against each state it receives.
#pragma once

#include "cloud/web_worker.h"

namespace cloud {

class TWebQuery final : public TWebWorker {
  public:
    explicit TWebQuery(WebSession& session) : TWebWorker(session) {}
    ~TWebQuery() override { Stop(); }

  private:
    void RunCycle() override;
    // Posts the state result for a reply text and checks a pending command against it.
    void Notify(const std::string& replyText);
};

}  // namespace cloud
