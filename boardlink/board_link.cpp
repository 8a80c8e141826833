/*
 * Shared link behaviour: the poll timer drives the subclass's tick(), and states and link state
 * are stored and signalled only when they change.
 */
#include "boardlink/board_link.h"

namespace boardlink {

BoardLink::BoardLink(int channelCount, int pollMs, QObject* parent)
    : QObject(parent), channelCount_(channelCount) {
    pollTimer_.setInterval(pollMs);
    connect(&pollTimer_, &QTimer::timeout, this, [this] { tick(); });
}

void BoardLink::start() {
    pollTimer_.start();
    // The first poll runs at once instead of after a whole interval.
    tick();
}

void BoardLink::stop() {
    pollTimer_.stop();
    ForgetStates();
}

void BoardLink::ApplyStates(const ChannelStates& states) {
    if (states == states_) return;
    states_ = states;
    emit statesChanged(states_);
}

void BoardLink::ForgetStates() {
    ApplyStates(AllUnknown());
}

void BoardLink::SetState(LinkState state) {
    if (state == state_) return;
    state_ = state;
    emit linkChanged(state_);
}

}  // namespace boardlink
