// Whether the board has carried out an accepted command, judged from the state texts that
// the queries bring in while the command worker waits.
#pragma once

#include <atomic>
#include <mutex>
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
    bool Confirmed() const { return confirmed_.load(); }
    // Stops expecting.
    void Clear();

  private:
    bool Matches(const std::string& stateText) const;  // call with lock_ held

    std::mutex lock_;
    bool expecting_ = false;
    bool allChannels_ = false;
    int channelIndex_ = 0;  // 1 to 16 for one channel
    bool expectOn_ = false;
    std::string stateAtAccept_;
    std::atomic<bool> confirmed_{false};
};

}  // namespace cloud
