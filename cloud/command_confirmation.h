// Whether the board has carried out an accepted command, judged from the state texts that
// the queries bring in while the command worker waits. A plain value: the command worker
// guards it with its own lock.
#pragma once

#include <string>

namespace cloud {

class CommandConfirmation {
  public:
    // Starts waiting for the effect of an accepted command. A command for one channel ("1" or
    // "2" + channel code "1"-"9", "A"-"G") expects that channel's state character to become
    // "1" (on) or "0" (off); an all-channels command ("X") expects any change against
    // stateAtAccept. Other channel codes never confirm.
    void Expect(const std::string& commandText, const std::string& stateAtAccept);
    // Checks a state text that a query returned; does nothing unless a command is expected.
    void Check(const std::string& stateText);
    // Whether a check has confirmed the expected command since Expect. Stays true until
    // Clear or the next Expect.
    bool Confirmed() const { return confirmed_; }
    // Stops expecting.
    void Clear();

  private:
    bool Matches(const std::string& stateText) const;

    bool expecting_ = false;
    bool allChannels_ = false;
    int channel_ = 0;  // 1 to 16 for one channel, 0 for none
    bool expectOn_ = false;
    std::string stateAtAccept_;
    bool confirmed_ = false;
};

}  // namespace cloud
