// The stalls of relaypanel's event loop, seen by a 10 ms timer probe that runs in the window's
// thread (gaps between two ticks less the time the thread waited for a core; see Stalls), in
// the link's fault cases:
//   a board that accepts the connection and never answers;
//   a connect pending to an address that never answers (a listener whose queue is full);
//   a board that floods the link with reports;
//   cloud mode, the service answering every request after 4.9 s.
// Each case runs the real window in this process for SECONDS; the boards run on threads of
// their own, so they take nothing from the loop measured. The yardstick is the same probe in
// the same loop without a window, in the same run (the machine's own noise); for the flood,
// the same probe beside a bare socket that reads the same flood.
// The probe lives only in this benchmark program; relaypanel carries none.
//   panel_stalls [SECONDS]        (run it inside scripts/netns)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_stats.h"
#include "panel/form1.h"
#include "sim/cloud_service.h"
#include "sim/relay_bank.h"
#include "tests/support/stalled_listener.h"

namespace {

constexpr int kProbeMs = 10;
constexpr int kPollWaitMs = 50;                 // how soon a board thread sees that it should stop
constexpr qint64 kReadBufferBytes = 64 * 1024;  // relaypanel reads a flood in bites this big
constexpr std::chrono::milliseconds kSlowCloudReply{4900};
constexpr char kDeviceId[] = "ZM470BENCH0001";
constexpr char kPassword[] = "246810";

// Nanoseconds this thread has waited for a core (the second field of its schedstat).
qint64 RunQueueWaitNs() {
    std::ifstream schedstat("/proc/thread-self/schedstat");
    qint64 onCpu = 0;
    qint64 waiting = 0;
    schedstat >> onCpu >> waiting;
    return waiting;
}

// What the probe saw. A gap counts less the time the thread waited for a core in it (on a
// shared machine another program's work is not a stall of ours); a loop that never stalls
// shows 10 ms. The second-longest gap is the figure: a stall that comes with a fault comes
// again when the fault does (every tick, every connect bound, every cloud reply), while a
// single pause of the whole machine, which the probe alone sees as well, counts once.
struct Stalls {
    double longestRawGapMs = 0;  // as measured, waiting for a core included
    double longestMs = 0;
    double secondLongestMs = 0;
};

// A 10 ms timer in the event loop of this thread.
class StallProbe {
  public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 gapNs = sinceTick_.nsecsElapsed();
            const qint64 waitedNs = RunQueueWaitNs();
            Note(gapNs, gapNs - (waitedNs - waitedAtTickNs_));
            sinceTick_.restart();
            waitedAtTickNs_ = waitedNs;
        });
    }
    // Runs the event loop for ms.
    Stalls Run(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        seen_ = {};
        waitedAtTickNs_ = RunQueueWaitNs();
        sinceTick_.start();
        timer_.start(kProbeMs);
        loop.exec();
        timer_.stop();
        return seen_;
    }

  private:
    void Note(qint64 rawGapNs, qint64 gapNs) {
        const double raw = static_cast<double>(rawGapNs) / 1e6;
        const double gap = static_cast<double>(gapNs) / 1e6;
        seen_.longestRawGapMs = std::max(seen_.longestRawGapMs, raw);
        if (gap > seen_.longestMs) {
            seen_.secondLongestMs = seen_.longestMs;
            seen_.longestMs = gap;
        } else {
            seen_.secondLongestMs = std::max(seen_.secondLongestMs, gap);
        }
    }

    QTimer timer_;
    QElapsedTimer sinceTick_;
    qint64 waitedAtTickNs_ = 0;
    Stalls seen_;
};

// A board on its own thread: accepts the window's connections and either stays silent
// (reads and drops what comes) or floods every connection with state reports.
class BoardThread {
  public:
    enum class Behaviour { kSilent, kFlood };

    BoardThread(const std::string& address, Behaviour behaviour) : behaviour_(behaviour) {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<uint16_t>(relay::kBoardTcpPort));
        inet_pton(AF_INET, address.c_str(), &where.sin_addr);
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ok_ = bind(listener_, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 &&
              listen(listener_, 4) == 0;
        if (ok_) thread_ = std::thread([this] { Serve(); });
    }
    ~BoardThread() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    BoardThread(const BoardThread&) = delete;
    BoardThread& operator=(const BoardThread&) = delete;

    bool Ok() const { return ok_; }

  private:
    void Serve() {
        std::string reports;
        for (int i = 0; i < 4096; ++i) reports += "1010101010101010";
        int peer = -1;
        char drop[4096];
        while (!stop_) {
            pollfd watch[2] = {
                {listener_, POLLIN, 0},
                {peer,
                 static_cast<short>(behaviour_ == Behaviour::kFlood ? POLLIN | POLLOUT : POLLIN),
                 0}};
            if (poll(watch, 2, kPollWaitMs) <= 0) continue;
            if (watch[0].revents & POLLIN) {
                if (peer >= 0) close(peer);  // the window reconnected: serve the new one
                peer = accept(listener_, nullptr, nullptr);
                continue;
            }
            bool closed = watch[1].revents & (POLLHUP | POLLERR);
            if (!closed && (watch[1].revents & POLLIN)) closed = read(peer, drop, sizeof drop) <= 0;
            if (!closed && (watch[1].revents & POLLOUT))
                closed = send(peer, reports.data(), reports.size(), MSG_NOSIGNAL) < 0;
            if (closed) {
                close(peer);
                peer = -1;
            }
        }
        if (peer >= 0) close(peer);
    }

    Behaviour behaviour_;
    int listener_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A window with a Config.ini of its own, shown; the probe runs beside it.
Stalls StallBesideWindow(const std::string& configText, int ms) {
    QTemporaryDir folder;
    const std::string config = (folder.path() + "/Config.ini").toStdString();
    std::ofstream(config) << "[Settings]\r\nChannel Count=16\r\n" << configText;
    panel::PanelEnvironment env = panel::PanelEnvironment::Default();
    env.configPath = config;
    env.userStore = settings::UserStore(folder.path().toStdString() + "/store.conf");
    auto form = std::make_unique<panel::TForm1>(env);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return {-1, -1, -1};
    return StallProbe().Run(ms);
}

// The probe beside a bare socket that reads the same flood in the window's bites.
Stalls StallBesideBareReader(const QString& address, int ms) {
    QTcpSocket reader;
    reader.setReadBufferSize(kReadBufferBytes);
    QObject::connect(&reader, &QTcpSocket::readyRead, [&reader] { reader.readAll(); });
    reader.connectToHost(address, static_cast<quint16>(relay::kBoardTcpPort));
    return StallProbe().Run(ms);
}

std::string LanConfig(const std::string& address) {
    return "Client Mode=1\r\nHost=" + address + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int ms = (argc > 1 ? std::max(1, std::atoi(argv[1])) : 12) * 1000;
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/xdg").toUtf8());

    const Stalls alone = StallProbe().Run(ms);
    std::printf(
        "panel_stalls: second-longest gap between the ticks of a %d ms timer, less the time "
        "spent waiting for a core, %d s per case\n",
        kProbeMs, ms / 1000);
    bench::PrintHeader();
    const auto row = [](const std::string& what, Stalls stalls, Stalls yardstick,
                        const std::string& yardstickName) {
        char gaps[128];
        std::snprintf(gaps, sizeof gaps,
                      " (longest %.1f ms, raw %.1f ms; yardstick: longest %.1f ms, raw %.1f ms)",
                      stalls.longestMs, stalls.longestRawGapMs, yardstick.longestMs,
                      yardstick.longestRawGapMs);
        bench::PrintRow("tick gap: " + what + gaps, stalls.secondLongestMs,
                        yardstick.secondLongestMs, "ms", yardstickName);
    };
    const std::string probeAlone = "the same probe without a window";

    {
        BoardThread silent("127.0.7.20", BoardThread::Behaviour::kSilent);
        if (!silent.Ok()) return 1;
        row("board silent", StallBesideWindow(LanConfig("127.0.7.20"), ms), alone, probeAlone);
    }
    {
        testing_support::StalledListener neverAnswers("127.0.7.21");
        if (!neverAnswers.Ok()) return 1;
        row("connect pending, no answer", StallBesideWindow(LanConfig("127.0.7.21"), ms), alone,
            probeAlone);
    }
    {
        BoardThread flood("127.0.7.22", BoardThread::Behaviour::kFlood);
        if (!flood.Ok()) return 1;
        const Stalls window = StallBesideWindow(LanConfig("127.0.7.22"), ms);
        row("report flood", window, StallBesideBareReader(QStringLiteral("127.0.7.22"), ms),
            "the same probe beside a bare socket reading the same flood");
    }
    {
        sim::RelayBank bank;
        sim::CloudService service(bank, {}, sim::CloudOptions{.address = "127.0.7.23", .port = 0});
        service.AddDevice({kDeviceId, kPassword});
        service.SetFault(sim::CloudFault::kSlow);
        service.SetSlowDelay(kSlowCloudReply);
        if (!service.Start()) return 1;
        row("cloud, service answers after 4.9 s",
            StallBesideWindow(
                "Client Mode=2\r\nCloud Server=127.0.7.23:" + std::to_string(service.Port()) +
                    "\r\nDevice=" + kDeviceId + "\r\nPassword=" + kPassword + "\r\n",
                ms),
            alone, probeAlone);
    }
    return 0;
}
