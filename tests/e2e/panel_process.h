// A real relaypanel process for end-to-end tests. relaypanel reads Config.ini beside its
// executable, so the test copies the program into its own folder with a Config.ini that
// points at the test's loopback address; the per-user store goes to the same folder.
#pragma once

#include <QProcess>
#include <QString>
#include <filesystem>
#include <string>

namespace e2e {

class PanelProcess {
  public:
    // Copies relaypanel into folder and writes Config.ini with the given [Settings] lines,
    // which must hold a loopback Host.
    PanelProcess(const std::filesystem::path& folder, const std::string& settingsLines);
    ~PanelProcess();

    // Starts the program headless; false when it does not start.
    bool Start();
    // The process id while it runs.
    qint64 Pid() const { return process_.processId(); }
    // Whether it still runs.
    bool Running() const { return process_.state() == QProcess::Running; }
    // Waits at most timeoutMs for the program to end; true once it has.
    bool WaitForExit(int timeoutMs) { return process_.waitForFinished(timeoutMs); }
    // Whether it ended by returning from main() with 0 (not by a signal or a crash).
    bool ExitedCleanly() const {
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    // relaypanel's per-user store (x, y, Enable Test) of this run.
    std::filesystem::path UserStorePath() const;

  private:
    std::filesystem::path folder_;
    QProcess process_;
};

}  // namespace e2e
