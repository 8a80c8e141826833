/*
 * Wires one board's signals to the journal and runs its start-up rule the first time it comes
 * online, then calls linked. Without a journal, only the online hook is connected, and it still
 * runs the rule and linked. Every connection uses the board as context, so each one ends with the
 * board.
 */
#include "relayd/safety_hooks.h"

#include <memory>

#include "relayd/command_source.h"
#include "relayd/safety_lines.h"
#include "relayd/start_rule.h"

namespace relayd {

namespace {

// Builds a journal entry whose first two fields are left 0. A channel of 0 and an empty source
// stand for "none", which LogLine leaves out of its line.
JournalEntry Entry(const std::string& board, std::string_view kind, int channel = 0,
                   std::string source = {}, std::string text = {}) {
    return {0, 0, board, std::string(kind), channel, std::move(source), std::move(text)};
}

// Runs the board's start-up rule, through the board's queue and interlocks.
void ApplyStartRule(Board& board, Journal* journal,
                    const std::function<void(const std::string&)>& log) {
    const BoardConfig& config = board.Config();
    // Restore has nothing to restore without the journal, so no start-up rule runs at all and one
    // line is logged.
    if (config.safety.onStart == OnStart::kRestore && journal == nullptr)
        return log("board \"" + config.name +
                   "\": on-start = restore needs the journal (journal-days is 0)");
    // Without a journal the commanded states are empty; StartCommands gets them whatever the rule
    // is.
    const CommandedStates commanded =
        journal != nullptr ? journal->LastCommanded(config.name) : CommandedStates{};
    // Each start command goes through Submit with the start-up source, so queue and interlocks
    // apply. A refusal is logged and the rest are still submitted.
    for (const std::string& command :
         StartCommands(config.safety.onStart, config.channels, commanded))
        if (const auto refused = board.Submit(command, std::string(kSourceStartUp)))
            log("board \"" + config.name + "\": start-up rule: " + *refused);
}

}  // namespace

void AttachSafety(Board& board, Journal* journal, std::function<void(const std::string&)> log,
                  std::function<void()> linked) {
    const std::string name = board.Config().name;
    // A heap flag shared by the lambda's copies. It is set on the first online, so later relinks
    // are journalled but neither rerun the rule nor call linked again.
    auto linkedBefore = std::make_shared<bool>(false);
    QObject::connect(&board, &Board::onlineChanged, &board,
                     [&board, journal, log, linked, name, linkedBefore](bool online) {
                         // Each online and offline change is journalled before the once-only
                         // check.
                         if (journal != nullptr)
                             journal->Add(Entry(name, online ? kEntryOnline : kEntryOffline));
                         if (!online || *linkedBefore) return;
                         *linkedBefore = true;
                         // The start-up commands are submitted before linked is called.
                         ApplyStartRule(board, journal, log);
                         linked();
                     });
    if (journal == nullptr) return;
    QObject::connect(&board, &Board::commandWritten, &board,
                     [journal, name](const std::string& command, const std::string& source) {
                         journal->Add(Entry(name, kEntryCommand, 0, source, command));
                     });
    QObject::connect(
        &board, &Board::commandRefused, &board,
        [journal, name](const std::string& command, const std::string& source,
                        const std::string& reason) {
            journal->Add(Entry(name, kEntryRefused, 0, source, command + ": " + reason));
        });
    QObject::connect(
        &board, &Board::channelChanged, &board, [journal, name](int channel, ChannelState state) {
            // Only on and off are journalled; unknown states are dropped.
            if (state == ChannelState::kUnknown) return;
            journal->Add(
                Entry(name, kEntryState, channel, {}, state == ChannelState::kOn ? "on" : "off"));
        });
    QObject::connect(
        &board, &Board::interlockBreached, &board,
        [journal, name](const std::vector<int>& channels) {
            journal->Add(Entry(name, kEntryInterlock, 0, {}, InterlockBreachText(name, channels)));
        });
}

}  // namespace relayd
