/*
 * Keeps relayd's journal in an SQLite file. Add, on any thread, queues an entry under mutex_ and
 * records a command's channel states in commanded_ at once, while one writer thread started by
 * Open runs Run. Each pass of Run sleeps until there is work or pruning is due, gathers briefly,
 * and swaps the queue, pending queries and drop count out under the lock. It then writes the batch
 * in one transaction, answers the queries in arrival order and prunes hourly. The commanded table
 * carries commanded_ across restarts and is read back once in Open, and the destructor's stop
 * still lets one last pass write what was queued.
 */
#include "relayd/journal.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <map>

namespace relayd {

namespace {

// How long the writer gathers entries after the first of a batch arrives: the command that
// made it has left for the board by then, so the disk work never competes with it.
constexpr auto kGatherTime = std::chrono::milliseconds(100);
// Entries that make the writer start at once rather than after kGatherTime.
constexpr std::size_t kFullBatch = 1000;
// How often entries older than the kept days are removed.
constexpr auto kPruneInterval = std::chrono::hours(1);
// Kept as long long so keepDays_ * kMsPerDay is computed in 64 bits: 30 days gives 2,592,000,000
// ms, beyond a 32-bit int.
constexpr long long kMsPerDay = 24LL * 60 * 60 * 1000;
// How long a statement waits for a reader's lock before it fails.
constexpr int kBusyTimeoutMs = 5000;
// The journal's folder: relayd's own.
constexpr mode_t kFolderMode = 0700;

// Run on every open, and IF NOT EXISTS leaves an existing file's tables as they are. The time_ms
// index serves both the query's time filter and Prune's delete. The (board, channel) key of
// commanded keeps one row per channel, so INSERT OR REPLACE leaves only the last state.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS journal(
    id INTEGER PRIMARY KEY,
    time_ms INTEGER NOT NULL,
    board TEXT NOT NULL,
    kind TEXT NOT NULL,
    channel INTEGER NOT NULL,
    source TEXT NOT NULL,
    text TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS journal_time ON journal(time_ms);
CREATE TABLE IF NOT EXISTS commanded(
    board TEXT NOT NULL,
    channel INTEGER NOT NULL,
    on_state INTEGER NOT NULL,
    PRIMARY KEY(board, channel));
)";

// Wall-clock milliseconds for stored times; Run's prune schedule uses steady_clock instead, so a
// clock change does not move it.
long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Creates each missing folder of the path's parent.
void MakeParents(const std::string& path) {
    // Starting the search at index 1 skips the root slash of an absolute path:
    // "/a/b/journal.sqlite" makes "/a" then "/a/b", never the file name. mkdir's result is not
    // checked, so folders that already exist pass quietly.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), kFolderMode);
}

// A prepared statement that finalizes itself.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        // On failure SQLite leaves statement_ null, which Ok() reports and sqlite3_finalize
        // accepts.
        sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return statement_ != nullptr; }
    sqlite3_stmt* operator*() const { return statement_; }
    void Text(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound string need not outlive the
        // call.
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void Number(int index, long long number) { sqlite3_bind_int64(statement_, index, number); }
    std::string TextAt(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        // A NULL column gives an empty string rather than a std::string built from a null pointer.
        return text != nullptr ? text : "";
    }
    // Runs a statement that gives no rows again with new values.
    bool Run() {
        const int result = sqlite3_step(statement_);
        // Reset right after the step so the same statement can be bound and run again for the next
        // row; a SQLITE_ROW result counts as failure here.
        sqlite3_reset(statement_);
        return result == SQLITE_DONE;
    }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

std::unique_ptr<Journal> Journal::Open(const std::string& path, int keepDays, JournalLog log,
                                       std::string* error) {
    MakeParents(path);
    sqlite3* db = nullptr;
    // Any failing step ends the chain: file, busy timeout, WAL mode, schema. The error carries
    // SQLite's message, and sqlite3_close accepts the null handle left when no connection could be
    // allocated.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK ||
        sqlite3_busy_timeout(db, kBusyTimeoutMs) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                     nullptr) != SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        *error = "cannot open the journal " + path + ": " +
                 (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<Journal> journal(new Journal(db, keepDays, std::move(log)));
    // commanded_ is filled before the writer starts, so no lock is needed yet; a failed prepare
    // leaves it empty rather than failing Open.
    Statement commanded(db, "SELECT board, channel, on_state FROM commanded");
    while (commanded.Ok() && sqlite3_step(*commanded) == SQLITE_ROW)
        journal->commanded_[commanded.TextAt(0)][sqlite3_column_int(*commanded, 1)] =
            sqlite3_column_int(*commanded, 2) != 0;
    journal->writer_ = std::thread(&Journal::Run, journal.get());
    return journal;
}

Journal::Journal(sqlite3* db, int keepDays, JournalLog log)
    : db_(db), keepDays_(keepDays), log_(std::move(log)) {}

Journal::~Journal() {
    {
        // Set under the lock so the writer's wait predicates cannot miss it between their test and
        // their sleep.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
    // Closed only after the join, as the writer uses db_ until its last pass ends.
    sqlite3_close(db_);
}

void Journal::Add(JournalEntry entry) {
    // A time of 0 means now; the id is left to the database.
    if (entry.timeMs == 0) entry.timeMs = NowMs();
    {
        const std::lock_guard lock(mutex_);
        // Once kMaxQueuedEntries are waiting, a new entry is only counted, and a dropped command
        // leaves commanded_ unchanged.
        if (queue_.size() >= kMaxQueuedEntries) {
            ++dropped_;
            return;
        }
        // commanded_ follows commands as they are queued, so LastCommanded reflects them before,
        // or even without, their write to disk.
        if (entry.kind == kEntryCommand)
            for (const auto& [channel, on] : StatesAfter(entry.text))
                commanded_[entry.board][channel] = on;
        queue_.push_back(std::move(entry));
        // The writer sleeps while the queue is empty, gathers for a while after the first
        // entry, and starts at once when a batch is full.
        if (queue_.size() != 1 && queue_.size() != kFullBatch) return;
    }
    wake_.notify_one();
}

CommandedStates Journal::LastCommanded(const std::string& board) const {
    // Returns a copy under the lock, as Add changes the map from other threads.
    const std::lock_guard lock(mutex_);
    const auto found = commanded_.find(board);
    return found != commanded_.end() ? found->second : CommandedStates{};
}

void Journal::Query(JournalQuery query, JournalAnswer answer) {
    {
        const std::lock_guard lock(mutex_);
        // Answered in the writer's next pass after that pass's batch is written, so the query sees
        // every entry added before it.
        queries_.emplace_back(std::move(query), std::move(answer));
    }
    wake_.notify_one();
}

void Journal::Run() {
    Prune();
    auto nextPrune = std::chrono::steady_clock::now() + kPruneInterval;
    while (true) {
        std::vector<JournalEntry> batch;
        std::deque<std::pair<JournalQuery, JournalAnswer>> queries;
        std::size_t dropped = 0;
        bool stop = false;
        {
            std::unique_lock lock(mutex_);
            // The first wait sleeps until there is work, a stop or the prune time. The second then
            // gathers for up to kGatherTime, ending early for a stop, a query or a full batch; a
            // wake for pruning alone also passes through it.
            wake_.wait_until(lock, nextPrune,
                             [&] { return stopping_ || !queue_.empty() || !queries_.empty(); });
            wake_.wait_for(lock, kGatherTime, [&] {
                return stopping_ || !queries_.empty() || queue_.size() >= kFullBatch;
            });
            // Swapping under the lock leaves queue_, queries_ and dropped_ empty, so the disk work
            // below runs without the mutex and Add never waits for it.
            batch.swap(queue_);
            queries.swap(queries_);
            std::swap(dropped, dropped_);
            stop = stopping_;
        }
        if (dropped > 0)
            log_("journal: " + std::to_string(dropped) +
                 " entries dropped, the writer could not keep up");
        if (!batch.empty()) WriteBatch(batch);
        for (auto& [query, answer] : queries) {
            // The inner select takes the newest `limit` matching rows by id, and the outer one
            // returns them oldest first; ?2 = '' matches every board. With limit 50 and 200
            // matching rows, the last 50 come back in ascending id order.
            Statement select(db_,
                             "SELECT id, time_ms, board, kind, channel, source, text FROM "
                             "(SELECT * FROM journal WHERE time_ms >= ?1 AND (?2 = '' OR "
                             "board = ?2) ORDER BY id DESC LIMIT ?3) ORDER BY id");
            if (!select.Ok()) {
                answer({}, std::string("cannot read the journal: ") + sqlite3_errmsg(db_));
                continue;
            }
            select.Number(1, query.sinceMs);
            select.Text(2, query.board);
            select.Number(3, query.limit);
            std::vector<JournalEntry> entries;
            int result = SQLITE_ROW;
            while ((result = sqlite3_step(*select)) == SQLITE_ROW)
                entries.push_back({sqlite3_column_int64(*select, 0),
                                   sqlite3_column_int64(*select, 1), select.TextAt(2),
                                   select.TextAt(3), sqlite3_column_int(*select, 4),
                                   select.TextAt(5), select.TextAt(6)});
            // A step error discards the rows read so far and answers with the error alone.
            if (result != SQLITE_DONE)
                answer({}, std::string("cannot read the journal: ") + sqlite3_errmsg(db_));
            else
                answer(std::move(entries), std::nullopt);
        }
        // Checked after every pass, since the first wait often ends before the prune time.
        if (std::chrono::steady_clock::now() >= nextPrune) {
            Prune();
            nextPrune = std::chrono::steady_clock::now() + kPruneInterval;
        }
        // The stop takes effect only after the pass, so entries and queries taken with it are
        // still handled.
        if (stop) break;
    }
}

void Journal::WriteBatch(std::vector<JournalEntry>& batch) {
    const std::string what = std::to_string(batch.size()) + " entries";
    // BEGIN IMMEDIATE takes the write lock at once, so any waiting for it happens here, within
    // kBusyTimeoutMs, rather than partway through the batch.
    if (!Exec("BEGIN IMMEDIATE")) return Failed(what);
    Statement insert(db_,
                     "INSERT INTO journal(time_ms, board, kind, channel, source, text) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    Statement commanded(db_,
                        "INSERT OR REPLACE INTO commanded(board, channel, on_state) "
                        "VALUES(?1, ?2, ?3)");
    bool ok = insert.Ok() && commanded.Ok();
    for (const JournalEntry& entry : batch) {
        // After any failure the rest of the batch is skipped, and the rollback below removes what
        // was already inserted.
        if (!ok) break;
        insert.Number(1, entry.timeMs);
        insert.Text(2, entry.board);
        insert.Text(3, entry.kind);
        insert.Number(4, entry.channel);
        insert.Text(5, entry.source);
        insert.Text(6, entry.text);
        ok = insert.Run();
        // Only command entries update commanded, with one row per channel that StatesAfter reports
        // for the command text.
        if (entry.kind != kEntryCommand) continue;
        for (const auto& [channel, on] : StatesAfter(entry.text)) {
            commanded.Text(1, entry.board);
            commanded.Number(2, channel);
            commanded.Number(3, on ? 1 : 0);
            ok = ok && commanded.Run();
        }
    }
    // Failed runs before ROLLBACK so sqlite3_errmsg still describes the failing step; the whole
    // batch is then lost.
    if (!ok || !Exec("COMMIT")) {
        Failed(what);
        Exec("ROLLBACK");
        return;
    }
    // Recovery is logged only when a failure was logged before it.
    if (failing_) log_("journal: writing again");
    failing_ = false;
}

void Journal::Prune() {
    // The cutoff is an integer written into the text: keepDays 7 removes rows older than now minus
    // 604,800,000 ms.
    if (!Exec(("DELETE FROM journal WHERE time_ms < " +
               std::to_string(NowMs() - keepDays_ * kMsPerDay))
                  .c_str()))
        Failed("the removal of old entries");
}

bool Journal::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Called only from the writer's thread, through WriteBatch and Prune, so failing_ needs no lock.
void Journal::Failed(const std::string& what) {
    // Said once while the disk keeps failing; switching goes on regardless.
    if (!failing_)
        log_("journal: cannot write " + what + " (" + sqlite3_errmsg(db_) +
             "); switching goes on, entries are dropped until writing works again");
    failing_ = true;
}

}  // namespace relayd
