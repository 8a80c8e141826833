// The journal survives relayd killed with SIGKILL while it writes: the real program, its
// journal under a state folder of the test's own, requests that each leave an entry (a board
// that never answers refuses them), a kill at once after more are sent; then the database
// passes PRAGMA integrity_check and holds every row that was committed before the kill.
// JOURNAL_KILLS sets the number of runs (default 20; scripts/journal-soak runs 1,000).
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <string>

#include "tests/relayd/api_test_client.h"
#include "tests/support/test_sandbox.h"

namespace {

constexpr int kBlock = 19;
constexpr int kWaitMs = 15000;
constexpr int kDefaultRuns = 20;
// Requests sent before the rows are counted, and again right before the kill.
constexpr int kRequestsPerBurst = 200;

// What the database holds, read the way another program reads it.
struct Snapshot {
    std::string integrity;
    long long rows = 0;
    long long maxId = 0;
    long long rowsUpTo = 0;  // rows with an id up to the one asked for
};

// The integrity check reads the whole file: only after a kill.
Snapshot Read(const std::string& path, long long upTo, bool check) {
    Snapshot snapshot;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return snapshot;
    }
    sqlite3_busy_timeout(db, kWaitMs);
    const auto single = [db](const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        std::string value;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr)
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return value;
    };
    if (check) snapshot.integrity = single("PRAGMA integrity_check");
    // One statement, so that both come from one snapshot of the database.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*), coalesce(max(id), 0) FROM journal", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        snapshot.rows = sqlite3_column_int64(statement, 0);
        snapshot.maxId = sqlite3_column_int64(statement, 1);
    }
    sqlite3_finalize(statement);
    snapshot.rowsUpTo = std::atoll(
        single("SELECT count(*) FROM journal WHERE id <= " + std::to_string(upTo)).c_str());
    sqlite3_close(db);
    return snapshot;
}

int Runs() {
    const char* text = std::getenv("JOURNAL_KILLS");
    const int runs = text != nullptr ? std::atoi(text) : 0;
    return runs > 0 ? runs : kDefaultRuns;
}

TEST(JournalKill, EveryCommittedRowOutlivesSigkillAndTheDatabaseStaysWhole) {
    QTemporaryDir dir;
    const std::string journal = dir.filePath("state/relayd/journal.sqlite").toStdString();
    // Nothing listens there: the board stays offline and refuses every request.
    const std::string board = testing_support::LoopbackAddress(kBlock, 30);
    std::string request;
    for (int i = 0; i < kRequestsPerBurst; ++i)
        request += R"({"cmd":"set","board":"rack","channel":1,"on":true})"
                   "\n";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_STATE_HOME", dir.filePath("state"));
    const int runs = Runs();
    long long committed = 0;  // rows seen in the database
    for (int run = 0; run < runs; ++run) {
        const QString socket = dir.filePath(QString("api-%1.sock").arg(run));
        const QString configPath = dir.filePath("relayd.conf");
        QFile config(configPath);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(("[relayd]\nsocket = " + socket.toStdString() +
                      "\n[board rack]\nhost = " + board + "\n")
                         .c_str());
        config.close();
        QProcess relayd;
        relayd.setProcessEnvironment(environment);
        relayd.start(RELAYD_PATH, {"--config", configPath});
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, kWaitMs));
        relayd_test::ApiTestClient client(socket);
        ASSERT_TRUE(client.Connected());
        client.Write(request);
        // Rows seen by a reader are committed.
        Snapshot before;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                before = Read(journal, 0, false);
                return before.rows >= committed + kRequestsPerBurst;
            },
            kWaitMs))
            << "run " << run << ": " << before.rows << " rows";
        committed = before.rows;
        // More to write, and the kill once the first of them are committed: the writer is
        // then in the middle of the rest.
        client.Write(request);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                before = Read(journal, 0, false);
                return before.rows > committed;
            },
            kWaitMs))
            << "run " << run;
        ::kill(static_cast<pid_t>(relayd.processId()), SIGKILL);
        ASSERT_TRUE(relayd.waitForFinished(kWaitMs));

        const Snapshot after = Read(journal, before.maxId, true);
        ASSERT_EQ(after.integrity, "ok") << "run " << run;
        ASSERT_EQ(after.rowsUpTo, before.rows) << "run " << run << ": committed rows were lost";
        committed = after.rows;
    }
}

}  // namespace
