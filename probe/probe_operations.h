// relayprobe's operation list and the command each entry sends, with its optional suffix.
#pragma once

#include <string>
#include <string_view>

namespace probe {

// Entries of the operation list: state query, on/off of channels 1..16, all on, all off.
inline constexpr int kOperationCount = 35;
// Index of the state query entry.
inline constexpr int kStateQueryOperation = 0;

// The list text of an entry: a UTF-8 text, where "%1" stands for the channel number
// ("获取继电器状态", "CH%1吸合" with channel 1, ..., "全部释放"), for the window to translate.
struct OperationLabel {
    const char* text = "";  // translation source, context probe::Form1
    int channel = 0;        // 1..16 for a channel entry, else 0
};
OperationLabel OperationLabelOf(int index);

// The bare command of an entry ("00", "11", "21", ..., "1X", "2X"); empty outside the list.
std::string OperationCommand(int index);

// True for the entries that switch on (every odd index, "1X" included).
bool IsOnOperation(int index);

// What the operator chose besides the operation.
struct CommandOptions {
    bool jog = false;            // Check1 "点动": "*" after an on-command
    bool localKey = false;       // Check2 "模拟本地按键": "K" after an on-command
    std::string_view delayText;  // edtDelay, trimmed: ":n" for a delay of 1..65535 seconds
};

// The command with at most one suffix, the first rule that applies: jog, local key, delay.
// A ticked box wins over the delay even when that box adds nothing (off-commands).
std::string ComposeCommandText(int index, const CommandOptions& options);

}  // namespace probe
