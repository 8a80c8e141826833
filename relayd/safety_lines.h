// The API's lines about relayd's safety rules: interlock breach events and the journal's
// entries. Qt-free.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "relayd/journal.h"

namespace relayd {

// {"event":"interlock","board":...,"channels":[...],"time":...}: a report showed these
// members of one interlock group on together.
std::string InterlockEventLine(std::string_view board, const std::vector<int>& channels,
                               std::chrono::system_clock::time_point time);

// The log's words for such a report.
std::string InterlockBreachText(std::string_view board, const std::vector<int>& channels);

// {"ok":true,"entries":[{"id":...,"time":...,"board":...,"kind":...,"channel":...,
// "source":...,"text":...},...]}, oldest first.
std::string LogLine(const std::vector<JournalEntry>& entries);

}  // namespace relayd
