#include "tests/e2e/panel_process.h"

#include <QProcessEnvironment>
#include <fstream>

namespace e2e {

PanelProcess::PanelProcess(const std::filesystem::path& folder, const std::string& settingsLines)
    : folder_(folder) {
    // The program with its cloud module beside it, as in the build tree.
    for (const std::filesystem::path file : {RELAYPANEL_PATH, RELAYPANEL_CLOUD_MODULE_PATH})
        std::filesystem::copy_file(file, folder / file.filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    std::ofstream(folder / "Config.ini", std::ios::binary) << "[Settings]\r\n" << settingsLines;
}

PanelProcess::~PanelProcess() {
    process_.kill();
    process_.waitForFinished(5000);
}

std::filesystem::path PanelProcess::UserStorePath() const {
    return folder_ / "xdg" / "Quorvane" / "ZM-470 Control.conf";
}

bool PanelProcess::Start() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((folder_ / "xdg").string()));
    // Under ASan freed memory is held back (256 MiB by default), which would read as growth
    // in the memory checks; a small quarantine keeps what they see close to a normal build.
    const QString asan = environment.value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS",
                       (asan.isEmpty() ? "" : asan + ":") + "quarantine_size_mb=16");
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QString::fromStdString((folder_ / "relaypanel").string()), {});
    return process_.waitForStarted(10000);
}

}  // namespace e2e
