// TWebCommand: delivers one relay command per wake-up, then waits until a state query shows
// that the board carried it out, and reports the result code.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cloud/web_query.h"
#include "cloud/web_worker.h"

namespace cloud {

// The result code in a command reply: a decimal integer, optionally signed, surrounded by
// nothing but white space, within the 32-bit range (negative codes are passed on as their
// unsigned 32-bit form). nullopt otherwise.
std::optional<std::uint32_t> ParseResultCode(std::string_view text);

class TWebCommand final : public TWebWorker {
  public:
    TWebCommand(WebSession& session, const TWebQuery& query) : TWebWorker(session), query_(query) {}
    ~TWebCommand() override { Stop(); }

    // True from just before the request until its reply has been read.
    bool Posting() const { return posting_.load(); }

  private:
    void RunCycle() override;
    // Waits for the board to show the accepted command, or for the confirmation time.
    void AwaitConfirmation();

    const TWebQuery& query_;
    std::atomic<bool> posting_{false};
};

}  // namespace cloud
