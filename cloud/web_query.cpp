#include "cloud/web_query.h"

#include "cloud/web_command.h"
#include "cloud/xml_reply.h"
#include "protocol/relay_protocol.h"

namespace cloud {

namespace {

// The lengths of a state text: 8 characters from a board with up to 8 channels, one per
// channel from the others.
constexpr std::size_t kShortStateLength = 8;
constexpr std::size_t kFullStateLength = relay::kMaxChannels;

}  // namespace

void TWebQuery::RunCycle() {
    const HttpReply reply = session_.Exchange(session_.CopyTexts(), false);
    if (reply.status == HttpStatus::kCancelled) {
        return;
    }
    std::optional<std::string> text;
    if (reply.status == HttpStatus::kOk) {
        text = DocumentElementText(reply.body);
    }
    if (!text) {
        session_.Post(StateUpdate{});
        return;
    }
    Notify(*text);
}

void TWebQuery::CycleEnded() {
    command_.QueryEnded();
}

void TWebQuery::Notify(const std::string& replyText) {
    // "?" is the service's word for a board that is not connected to it.
    if (replyText == "?") {
        session_.Post(StateUpdate{StateResult::kModuleOffline, {}});
        return;
    }
    session_.SetStateText(replyText);
    if (replyText.size() != kShortStateLength && replyText.size() != kFullStateLength) {
        session_.Post(StateUpdate{});
        return;
    }
    session_.Post(StateUpdate{StateResult::kSynchronised, replyText});
    command_.CheckConfirmation(replyText);
}

}  // namespace cloud
