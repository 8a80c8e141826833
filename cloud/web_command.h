// TWebCommand: delivers one relay command per wake-up, then waits until a state query shows
// that the board carried it out, and reports the result code.
//
// One request at a time uses the HTTP client: a query runs only while its worker is Busy,
// a command only while Posting. Both are decided under this worker's lock: a command starts
// posting only once the query worker is idle, and the query worker is claimed only while no
// command is posting (ClaimQueryUnlessPosting). Lock order: this worker's, then the query
// worker's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/command_confirmation.h"
#include "cloud/web_query.h"
#include "cloud/web_worker.h"

namespace cloud {

// The result code in a command reply: a decimal integer, optionally signed, surrounded by
// nothing but white space, within the 32-bit range (negative codes are passed on as their
// unsigned 32-bit form). nullopt otherwise.
std::optional<std::uint32_t> ParseResultCode(std::string_view text);

class TWebCommand final : public WebWorker {
  public:
    // query is the worker whose requests a command waits for; it must outlive this one.
    TWebCommand(WebSession& session, TWebQuery& query) : WebWorker(session), query_(query) {}

    // Claims the query worker for one cycle unless a command is being posted, in one step.
    bool ClaimQueryUnlessPosting();
    // Called by the query worker once its cycle has ended.
    void QueryEnded();
    // Checks a state text that a query returned against the command awaiting confirmation.
    void CheckConfirmation(const std::string& stateText);

  private:
    void RunCycle() override;
    // Waits for the board to show the accepted command, or for the confirmation time.
    void AwaitConfirmation();

    TWebQuery& query_;
    bool posting_ = false;              // guarded by mutex_
    CommandConfirmation confirmation_;  // guarded by mutex_
};

}  // namespace cloud
