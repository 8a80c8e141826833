// relayd's journal: every command with its source, every refusal, every reported change and
// every online/offline, in SQLite (WAL). One thread of its own writes them in batches, so a
// slow or failing disk never holds up switching: the queue is bounded, and what does not fit
// or cannot be written is dropped and said in the log. Qt-free.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "relayd/start_rule.h"

struct sqlite3;

namespace relayd {

// Entries waiting for the writer at most; more are dropped (and the log says so).
inline constexpr std::size_t kMaxQueuedEntries = 10000;
// The journal's file in relayd's state folder (see DefaultStateDir).
inline constexpr std::string_view kJournalFile = "journal.sqlite";

// What an entry records.
inline constexpr std::string_view kEntryCommand = "command";      // written to the board
inline constexpr std::string_view kEntryRefused = "refused";      // refused or dropped
inline constexpr std::string_view kEntryState = "state";          // a reported change
inline constexpr std::string_view kEntryOnline = "online";        // the board answers
inline constexpr std::string_view kEntryOffline = "offline";      // it stopped answering
inline constexpr std::string_view kEntryInterlock = "interlock";  // two members on together

// One row.
struct JournalEntry {
    long long id = 0;      // given by the database
    long long timeMs = 0;  // milliseconds since the epoch
    std::string board;
    std::string kind;    // one of kEntry...
    int channel = 0;     // state entries; 0 otherwise
    std::string source;  // commands and refusals (see command_source.h)
    std::string text;    // the command, "on"/"off", or the reason

    bool operator==(const JournalEntry&) const = default;
};

// Which entries a "log" request wants: the newest `limit` of them, oldest first.
struct JournalQuery {
    std::string board;      // empty: every board
    long long sinceMs = 0;  // from this time on
    int limit = 0;
};

// Where a line for relayd's log goes; called on the journal's thread.
using JournalLog = std::function<void(const std::string& line)>;
// The answer to a query: the entries, or why they could not be read. Called on the
// journal's thread.
using JournalAnswer =
    std::function<void(std::vector<JournalEntry> entries, std::optional<std::string> error)>;

class Journal {
  public:
    // Opens (and creates, with its folder) the database at path and starts the writer;
    // entries older than keepDays go at once and then hourly. Nothing, with the reason,
    // when it cannot be opened.
    static std::unique_ptr<Journal> Open(const std::string& path, int keepDays, JournalLog log,
                                         std::string* error);
    // Writes what is queued, then stops the writer.
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Queues one entry (its time and id are set here when 0); never waits for the disk.
    void Add(JournalEntry entry);
    // The states last commanded through relayd to each channel of the board, from earlier
    // runs and this one.
    CommandedStates LastCommanded(const std::string& board) const;
    // Reads entries on the writer's thread, after what was queued before it.
    void Query(JournalQuery query, JournalAnswer answer);

  private:
    Journal(sqlite3* db, int keepDays, JournalLog log);

    void Run();
    void WriteBatch(std::vector<JournalEntry>& batch);
    void Prune();
    bool Exec(const char* sql);
    void Failed(const std::string& what);

    sqlite3* db_;
    const int keepDays_;
    JournalLog log_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<JournalEntry> queue_;
    std::deque<std::pair<JournalQuery, JournalAnswer>> queries_;
    std::map<std::string, CommandedStates> commanded_;
    std::size_t dropped_ = 0;
    bool stopping_ = false;
    bool failing_ = false;  // the last write failed; said once until one works again
    std::thread writer_;
};

}  // namespace relayd
