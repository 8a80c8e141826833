/*
 * Maps each index of the operation list to its label and its bare command. Odd indexes switch on
 * and the following even index switches the same channel off. The last two entries are all on and
 * all off. ComposeCommandText then adds at most one suffix from the operator's options.
 */
#include "probe/probe_operations.h"

#include <QtGlobal>  // QT_TRANSLATE_NOOP: marks the texts for relayprobe's translation

#include "probe/delay_parameter.h"
#include "protocol/relay_protocol.h"

namespace probe {

namespace {

bool InList(int index) {
    return index >= 0 && index < kOperationCount;
}

// Channel 1..16 of a channel entry (indexes 1..32).
int ChannelOf(int index) {
    // Indexes 1 and 2 give channel 1, 3 and 4 give channel 2, and 31 and 32 give channel 16.
    return (index + 1) / 2;
}

}  // namespace

OperationLabel OperationLabelOf(int index) {
    if (!InList(index)) return {};
    if (index == kStateQueryOperation) return {QT_TRANSLATE_NOOP("probe::Form1", "获取继电器状态")};
    // Index 33 is all on and index 34 is all off; both are caught before the channel cases.
    if (index == kOperationCount - 2) return {QT_TRANSLATE_NOOP("probe::Form1", "全部吸合")};
    if (index == kOperationCount - 1) return {QT_TRANSLATE_NOOP("probe::Form1", "全部释放")};
    if (IsOnOperation(index))
        return {QT_TRANSLATE_NOOP("probe::Form1", "CH%1吸合"), ChannelOf(index)};
    return {QT_TRANSLATE_NOOP("probe::Form1", "CH%1释放"), ChannelOf(index)};
}

std::string OperationCommand(int index) {
    if (!InList(index)) return {};
    if (index == kStateQueryOperation) return std::string(relay::kStateQuery);
    // The all entries are odd and then even too, so IsOnOperation picks "1X" or "2X".
    if (index >= kOperationCount - 2) return relay::BuildAllCommand(IsOnOperation(index), "");
    return relay::BuildChannelCommand(ChannelOf(index), IsOnOperation(index), "");
}

bool IsOnOperation(int index) {
    return InList(index) && index % 2 == 1;
}

std::string ComposeCommandText(int index, const CommandOptions& options) {
    std::string command = OperationCommand(index);
    // An index outside the list yields an empty command and gets no suffix.
    if (command.empty()) return command;
    if (options.jog) {
        if (IsOnOperation(index)) command += relay::kMomentarySuffix;
    } else if (options.localKey) {
        if (IsOnOperation(index)) command += relay::kLocalKeySuffix;
    } else if (index != kStateQueryOperation) {
        // The delay applies only when neither box is ticked and the entry is not the state query.
        // For example, index 5 (CH3 on) with a delay that DelaySuffixSeconds reads as 10 gives
        // "13:10".
        if (const auto seconds = DelaySuffixSeconds(options.delayText))
            command += relay::DelaySuffix(*seconds);
    }
    return command;
}

}  // namespace probe
