/*
 * Helpers for the panel tests: they pick a loopback address with a fake board on it, write
 * Config.ini with Host pointing there, and build the form from that file, the per-user store and
 * default web timing. An address must be set before WriteConfig, and Config.ini must exist before
 * CreateForm. The connection and report helpers work through the fake board, and AnswerBox answers
 * message boxes raised while an action runs.
 */
#include "tests/panel/panel_fixture.h"

#include <QElapsedTimer>

namespace panel_test {

void PanelTest::UseAddressIn(int block, int n) {
    address = QString::fromStdString(testing_support::LoopbackAddress(block, n));
    board = std::make_unique<FakeBoard>(address.toStdString());
}

void PanelTest::WriteConfig(const std::string& settingsKeys, const std::string& sections) {
    ASSERT_FALSE(address.isEmpty()) << "UseAddress first: the window must never reach out";
    // Host is always written first, so the form only reaches the loopback fake board.
    sandbox.WriteFile("Config.ini", "[Settings]\r\nHost=" + address.toStdString() + "\r\n" +
                                        settingsKeys + sections);
}

void PanelTest::CreateForm() {
    ASSERT_TRUE(std::filesystem::exists(sandbox.Dir() / "Config.ini"));
    form = std::make_unique<TForm1>(
        PanelEnvironment{sandbox.Dir() / "Config.ini", Store(), cloud::WebTiming{}});
}

void PanelTest::CreateConnectedForm() {
    ASSERT_TRUE(board->Listen());
    CreateForm();
    PollTimer(*form)->stop();
    // The form's first poll "00" proves it has connected. Clearing received leaves later checks
    // only what follows.
    ASSERT_TRUE(board->WaitForReceived("00"));
    board->received.clear();
}

void PanelTest::ShowForm() {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

void PanelTest::Report(const QByteArray& report) {
    int reports = 0;
    // Counting reportReceived on the form's TcpBoardLink makes the call return only after the form
    // has taken the report. It fails if none arrives within kWaitMs.
    auto connection =
        QObject::connect(form->findChild<boardlink::TcpBoardLink*>(),
                         &boardlink::BoardLink::reportReceived, [&reports] { ++reports; });
    board->Send(report);
    const bool taken = QTest::qWaitFor([&] { return reports > 0; }, kWaitMs);
    QObject::disconnect(connection);
    ASSERT_TRUE(taken);
}

void PanelTest::ExpectSentThenPoll(const QByteArray& before) {
    // One tick, fired by hand, must send the expected bytes followed by the poll "00".
    form->Timer1Timer();
    EXPECT_TRUE(board->WaitForReceived(before + "00")) << board->received.toStdString();
    board->received.clear();
}

SeenBox AnswerBox(QMessageBox::StandardButton answer, const std::function<void()>& action) {
    SeenBox seen;
    QTimer poll;
    poll.setInterval(10);
    QElapsedTimer elapsed;
    elapsed.start();
    // The action runs on this thread, and a modal box's own event loop lets this 10 ms timer fire,
    // record the box and click the answer. If no matching box appears within kWaitMs, the timer
    // stops.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box without the answer's button is another answerer's.
        if (box != nullptr && box->button(answer) == nullptr) return;
        if (box == nullptr) {
            // A box that never shows up does not keep the action waiting: it has returned.
            if (elapsed.elapsed() > kWaitMs) poll.stop();
            return;
        }
        poll.stop();
        seen.shown = true;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        box->button(answer)->click();
    });
    poll.start();
    action();
    return seen;
}

bool ShowsImage(const TForm1& form, int channel, int index) {
    // Compares the button's glyph with the lamp image at index, pixel for pixel.
    return Button(form, channel)->Glyph().toImage() ==
           MakeLampImages()[static_cast<std::size_t>(index)].toImage();
}

}  // namespace panel_test
