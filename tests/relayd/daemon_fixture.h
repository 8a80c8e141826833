// The daemon in-process over its real API socket, with board links the test drives by hand.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "relayd/daemon.h"
#include "tests/relayd/api_test_client.h"
#include "tests/relayd/fake_connection.h"

namespace relayd_test {

// Start parses the text, builds a Daemon that uses the FakeLinks factory and appends each log line
// to log_, hands it journal_ if a test set one, then listens on a socket inside the temporary
// folder. Reload parses without checking for faults, so a faulty text silently drops the bad
// boards.
class RelaydDaemon : public ::testing::Test {
  protected:
    // Starts the daemon on the configuration's text.
    bool Start(const std::string& configText) {
        const relayd::ParsedConfig parsed = relayd::ParseConfig(configText);
        // Faults fail the test but do not stop the start, so the daemon runs with whichever boards
        // were sound.
        EXPECT_TRUE(parsed.faults.empty()) << relayd::FormatFaults("config", parsed.faults);
        daemon_ = std::make_unique<relayd::Daemon>(
            links_.Factory(), [this](const std::string& line) { log_.push_back(line); });
        // A journal must be put in journal_ before Start is called. It is moved into the daemon,
        // and journal_ is empty afterwards.
        if (journal_) daemon_->SetJournal(std::move(journal_));
        std::string error;
        const bool started = daemon_->Start(parsed.config, SocketPath(), &error);
        EXPECT_TRUE(started) << error;
        return started;
    }
    void Reload(const std::string& configText) {
        daemon_->Reload(relayd::ParseConfig(configText).config);
    }
    // The socket lives in the per-test temporary folder, so tests never share a socket path.
    std::string SocketPath() const { return dir_.filePath("relayd.sock").toStdString(); }
    std::unique_ptr<ApiTestClient> Client() {
        auto client = std::make_unique<ApiTestClient>(QString::fromStdString(SocketPath()));
        EXPECT_TRUE(client->Connected());
        return client;
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : log_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // Members are destroyed in reverse order: daemon_ goes before log_ and links_, which its
    // logger and links use, and dir_ goes last, after the socket inside it.
    QTemporaryDir dir_;
    FakeLinks links_;
    std::vector<std::string> log_;
    std::unique_ptr<relayd::Daemon> daemon_;
    std::unique_ptr<relayd::Journal> journal_;  // handed to the daemon Start makes
};

}  // namespace relayd_test
