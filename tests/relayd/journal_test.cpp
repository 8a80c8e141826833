// relayd's journal without Qt: entries written by its thread and read back with their
// filters, the states last commanded kept across restarts, old entries removed, a journal
// that cannot be opened said so; and the start-up rule's commands.
#include "relayd/journal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "relayd/start_rule.h"
#include "tests/support/case_name.h"

namespace {

using relayd::CommandedStates;
using relayd::Journal;
using relayd::JournalEntry;

// Milliseconds in one day (24 × 60 × 60 × 1000 = 86,400,000); the LL suffix makes the whole
// product long long, so the multiples subtracted from NowMs() keep the type of the stored
// timestamps.
constexpr long long kDayMs = 24LL * 60 * 60 * 1000;

// Wall-clock milliseconds since the Unix epoch, the scale of JournalEntry::timeMs, so tests can
// place entries relative to now (now - 3000 is three seconds ago).
long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Each test gets a fresh folder; the journal's path lies under state/relayd, which does not exist
// yet, so opening the journal has to create those folders itself.
class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the six X's in place, which is why the pattern is a writable array and
        // not a string literal.
        char pattern[] = "/tmp/relayd-journal-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/state/relayd/journal.sqlite";
    }
    // Removes the database together with its WAL side files; gtest runs TearDown even when the
    // test body failed.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
    // returns a value; on failure the test is marked failed and null comes back.
    std::unique_ptr<Journal> Open(int keepDays = 90) {
        std::string error;
        auto journal = Journal::Open(
            path_, keepDays,
            [this](const std::string& line) {
                // The journal may call this from its own thread while the test thread scans log_,
                // hence the lock shared with the logged lambda further down.
                const std::lock_guard lock(logMutex_);
                log_.push_back(line);
            },
            &error);
        EXPECT_TRUE(journal) << error;
        return journal;
    }
    // The entries a query gives, once the journal's thread answers.
    static std::vector<JournalEntry> Read(Journal& journal, relayd::JournalQuery query) {
        // Blocks the test thread until the journal's thread answers; capturing the promise by
        // reference works because get() does not return before set_value has run.
        std::promise<std::vector<JournalEntry>> answered;
        journal.Query(std::move(query), [&answered](std::vector<JournalEntry> entries,
                                                    std::optional<std::string> error) {
            // gtest evaluates the streamed *error only when the check fails, that is, only when
            // error holds a value.
            EXPECT_FALSE(error) << *error;
            answered.set_value(std::move(entries));
        });
        return answered.get_future().get();
    }
    static JournalEntry Entry(std::string board, std::string_view kind, std::string text,
                              long long timeMs = 0) {
        // The id is left 0 because the journal numbers rows itself; the first test checks that ids
        // grow in insertion order.
        return {0, timeMs, std::move(board), std::string(kind), 0, "api uid=1000", std::move(text)};
    }

    std::string dir_;
    std::string path_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

// A query is board (empty for all), earliest time and limit; results are oldest first even when
// the limit keeps only the newest.
TEST_F(JournalTest, EntriesComeBackOldestFirstByBoardTimeAndLimit) {
    auto journal = Open();
    const long long now = NowMs();
    journal->Add(Entry("rack", relayd::kEntryCommand, "11", now - 3000));
    journal->Add(Entry("door", relayd::kEntryCommand, "21", now - 2000));
    journal->Add(Entry("rack", relayd::kEntryRefused, "1X: all-on is refused", now - 1000));
    journal->Add(Entry("rack", relayd::kEntryCommand, "12", now));

    // An empty board and time 0 match everything, and 100 is above the four entries added.
    std::vector<JournalEntry> all = Read(*journal, {"", 0, 100});
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].text, "11");
    EXPECT_EQ(all[0].source, "api uid=1000");
    EXPECT_EQ(all[0].timeMs, now - 3000);
    EXPECT_EQ(all[3].text, "12");
    EXPECT_LT(all[0].id, all[3].id);

    // Trace: the rack entries are at now-3000, now-1000 and now; the bound now-1500 drops the
    // first, and the door entry at now-2000 fails the board filter, leaving two.
    const std::vector<JournalEntry> rack = Read(*journal, {"rack", now - 1500, 100});
    ASSERT_EQ(rack.size(), 2u);
    EXPECT_EQ(rack[0].kind, "refused");
    EXPECT_EQ(rack[1].text, "12");
    // The newest ones, still oldest first.
    const std::vector<JournalEntry> newest = Read(*journal, {"", 0, 2});
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].text, "1X: all-on is refused");
    EXPECT_EQ(newest[1].text, "12");
}

// Commands as this test uses them: first digit 1 on or 2 off, then a channel or X for all. 1X sets
// every channel on, and later entries override single channels.
TEST_F(JournalTest, TheStatesLastCommandedOutliveARestart) {
    {
        auto journal = Open();
        journal->Add(Entry("rack", relayd::kEntryCommand, "1X"));
        journal->Add(Entry("rack", relayd::kEntryCommand, "22"));
        journal->Add(Entry("rack", relayd::kEntryCommand, "13:5"));  // ends off
        journal->Add(Entry("rack", relayd::kEntryCommand, "14K"));   // unknown: kept as it was
        journal->Add(Entry("rack", relayd::kEntryRefused, "25: the board is offline"));
        journal->Add(Entry("door", relayd::kEntryCommand, "11"));
        // Asked before the journal is closed, so the answer must come from memory rather than from
        // a read of rows not yet written.
        EXPECT_EQ(journal->LastCommanded("rack").at(2), false) << "known before it is written";
    }
    // A new Journal on the same file must rebuild the states from the stored entries alone.
    auto journal = Open();
    const CommandedStates rack = journal->LastCommanded("rack");
    EXPECT_EQ(rack.at(1), true);
    EXPECT_EQ(rack.at(2), false);
    EXPECT_EQ(rack.at(3), false);
    EXPECT_EQ(rack.at(4), true);
    EXPECT_EQ(rack.at(5), true) << "a refused command commands nothing";
    EXPECT_EQ(journal->LastCommanded("door"), (CommandedStates{{1, true}}));
    // A board with no commands gives an empty map rather than an error.
    EXPECT_EQ(journal->LastCommanded("hall"), CommandedStates{});
}

// With keepDays 7, the entry from 8 days ago is older than the limit and the one from 6 days ago
// is not.
TEST_F(JournalTest, EntriesOlderThanTheKeptDaysAreRemoved) {
    {
        auto journal = Open();
        journal->Add(Entry("rack", relayd::kEntryCommand, "11", NowMs() - 8 * kDayMs));
        journal->Add(Entry("rack", relayd::kEntryCommand, "12", NowMs() - 6 * kDayMs));
    }
    auto journal = Open(7);
    const std::vector<JournalEntry> kept = Read(*journal, {"", 0, 100});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text, "12");
}

// Leaving the scope destroys the journal, which has to have written the queued entry by then for
// the count to read 1.
TEST_F(JournalTest, TheDatabaseIsInWalModeAndWhole) {
    {
        auto journal = Open();
        journal->Add(Entry("rack", relayd::kEntryCommand, "11"));
    }
    sqlite3* db = nullptr;
    // A separate read-only connection, as another program would open the file.
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const auto single = [db](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        std::string value;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return value;
    };
    EXPECT_EQ(single("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(single("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(single("SELECT count(*) FROM journal"), "1");
    sqlite3_close(db);
}

// Because state/relayd is a plain file, the folder for the journal cannot be made;
// error.rfind(prefix, 0) == 0 is a starts-with test.
TEST_F(JournalTest, AJournalThatCannotBeOpenedSaysWhy) {
    // A file where its folder should be.
    std::filesystem::create_directories(dir_ + "/state");
    { std::ofstream(dir_ + "/state/relayd") << "not a folder"; }
    std::string error;
    EXPECT_EQ(Journal::Open(
                  path_, 90, [](const std::string&) {}, &error),
              nullptr);
    EXPECT_EQ(error.rfind("cannot open the journal " + path_ + ": ", 0), 0u) << error;
}

TEST_F(JournalTest, ADatabaseThatTakesNoWritesNeverHoldsUpTheCallerAndIsSaidInTheLog) {
    auto journal = Open();
    // Another program holds the write lock for longer than the journal waits for it.
    sqlite3* other = nullptr;
    // BEGIN EXCLUSIVE keeps the journal from writing until the COMMIT further down releases it.
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // More than the queue holds: every call returns (what does not fit, or was taken for a
    // write that failed, is dropped).
    for (std::size_t i = 0; i < relayd::kMaxQueuedEntries + 100; ++i)
        journal->Add(Entry("rack", relayd::kEntryCommand, "11"));
    const auto logged = [this](const std::string& text) {
        const std::lock_guard lock(logMutex_);
        return std::any_of(log_.begin(), log_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    // Polls up to 300 times at 50 ms, about 15 s, since the log lines come from the journal's
    // thread.
    const auto waitForLog = [&](const std::string& text) {
        for (int tries = 0; tries < 300 && !logged(text); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return logged(text);
    };
    EXPECT_TRUE(waitForLog("journal: cannot write"));
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // After the lock is released, this entry is expected to be written and to be the newest, with
    // the recovery noted in the log.
    journal->Add(Entry("rack", relayd::kEntryCommand, "12"));
    const std::vector<JournalEntry> newest = Read(*journal, {"", 0, 1});
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].text, "12");
    EXPECT_TRUE(waitForLog("journal: writing again"));
}

// One start-up case: the rule, the states last commanded, and the commands sent.
struct StartCase {
    const char* name;
    relayd::OnStart rule;
    CommandedStates commanded;
    std::vector<std::string> commands;
};

// gtest finds this overload by argument-dependent lookup and prints a failing case as its name
// instead of raw bytes.
void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

class StartRule : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartRule, SendsItsCommands) {
    // 4 is the board's channel count: the case RestoreLeavesChannelsBeyondTheBoard expects channel
    // 5 to get no command.
    EXPECT_EQ(relayd::StartCommands(GetParam().rule, 4, GetParam().commanded), GetParam().commands);
}

using relayd::OnStart;

// Restore sends all offs before any ons: {1 on, 2 off, 3 on, 4 off} gives 22, 24, then 11, 13.
INSTANTIATE_TEST_SUITE_P(
    Rules, StartRule,
    ::testing::Values(StartCase{"KeepTouchesNothing", OnStart::kKeep, {{1, true}}, {}},
                      StartCase{"OffSwitchesEveryRelayOff", OnStart::kOff, {{1, true}}, {"2X"}},
                      StartCase{"RestoreSwitchesOffsFirstThenOns",
                                OnStart::kRestore,
                                {{1, true}, {2, false}, {3, true}, {4, false}},
                                {"22", "24", "11", "13"}},
                      StartCase{"RestoreLeavesChannelsBeyondTheBoard",
                                OnStart::kRestore,
                                {{4, true}, {5, true}},
                                {"14"}},
                      StartCase{
                          "RestoreWithNothingCommandedSendsNothing", OnStart::kRestore, {}, {}}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

}  // namespace
