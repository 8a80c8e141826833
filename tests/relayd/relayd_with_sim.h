// A fixture for tests that run the real relayd program against relaysim: the simulated board
// on a loopback address of the test's own, relayd with a configuration the test writes (its
// socket and journal in the test's folder), and a client of relayd's API socket.
// Header-only; the test defines RELAYD_PATH and RELAYSIM_PATH.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "tests/relayd/api_test_client.h"
#include "tests/support/relaysim_process.h"

namespace relayd_test {

// One relaysim and one relayd per test, both stopped when it ends.
class RelaydWithSim : public ::testing::Test {
  protected:
    // How long a program gets to start, answer or stop.
    static constexpr int kProgramWaitMs = 15000;

    // relaysim on address with flags, listening.
    void StartSim(const std::string& address, const QStringList& flags) {
        address_ = QString::fromStdString(address);
        sim_ = std::make_unique<testing_support::RelaysimProcess>(RELAYSIM_PATH, address_, flags);
        ASSERT_TRUE(sim_->Started());
    }
    // Writes text to the file name in the test's folder; its path.
    QString WriteFile(const QString& name, const std::string& text) {
        QFile file(dir_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return file.fileName();
    }
    // The [relayd] section that serves the API on the test's socket.
    std::string RelaydSection() const {
        return "[relayd]\nsocket = " + Socket().toStdString() + "\n";
    }
    // The environment of a relayd of the test: its journal under the test's folder.
    QProcessEnvironment RelaydEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_STATE_HOME", dir_.filePath("state"));
        return environment;
    }
    // relayd with the configuration text, its socket up and client_ connected to it.
    void StartRelayd(const std::string& config) {
        relayd_.setProcessEnvironment(RelaydEnvironment());
        relayd_.start(RELAYD_PATH, {"--config", WriteFile("relayd.conf", config)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(Socket()); }, kProgramWaitMs));
        client_ = std::make_unique<ApiTestClient>(Socket());
        ASSERT_TRUE(client_->Connected());
    }
    void TearDown() override {
        client_.reset();
        relayd_.terminate();
        relayd_.waitForFinished(kProgramWaitMs);
    }
    // relayd's API socket in the test's folder.
    QString Socket() const { return dir_.filePath("api.sock"); }
    // Asks for board "rack"'s state until the answer (kept in last_) holds the text.
    bool StateShows(const std::string& text) {
        return QTest::qWaitFor(
            [&] {
                last_ = client_->Ask(R"({"cmd":"state","board":"rack"})");
                return last_.find(text) != std::string::npos;
            },
            kProgramWaitMs);
    }

    QTemporaryDir dir_;
    QString address_;
    std::unique_ptr<testing_support::RelaysimProcess> sim_;
    QProcess relayd_;
    std::unique_ptr<ApiTestClient> client_;
    std::string last_;
};

}  // namespace relayd_test
