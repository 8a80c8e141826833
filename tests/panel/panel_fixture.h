// A main window wired to a fake board on the test's own loopback address, with its own
// Config.ini and per-user store.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "panel/form1.h"
#include "panel/lamp_images.h"
#include "protocol/relay_protocol.h"
#include "tests/support/fake_board.h"
#include "tests/support/panel_window.h"
#include "tests/support/test_sandbox.h"

namespace panel_test {

using namespace panel;
using namespace testing_support;

// Loopback block of the panel suites.
inline constexpr int kBlock = 1;
// Bound of every wait in these suites.
inline constexpr int kWaitMs = 5000;

class PanelTest : public ::testing::Test {
  protected:
    // Address n of the panel block; every test takes a distinct n.
    void UseAddress(int n) { UseAddressIn(kBlock, n); }
    // Address n of another block, for a suite of its own.
    void UseAddressIn(int block, int n);
    // Writes Config.ini with Host = the test's address and the given extra lines; extra
    // [Settings] keys go in settingsKeys, whole further sections in sections.
    void WriteConfig(const std::string& settingsKeys = {}, const std::string& sections = {});
    // Creates the window (this runs its start-up and first tick).
    void CreateForm();
    // Creates the window with a listening board and waits for the first "00"; Timer1 is
    // stopped so the test drives the ticks.
    void CreateConnectedForm();
    // Shows the window and waits until it is exposed.
    void ShowForm();
    // Sends a report from the board and waits until the window's link has taken it whole.
    void Report(const QByteArray& report);
    // Runs a tick and waits for the "00" that proves everything before it was handled;
    // then expects exactly `before` + "00" to have arrived and clears the record.
    void ExpectSentThenPoll(const QByteArray& before);
    // The per-user store the window uses.
    settings::UserStore Store() const { return settings::UserStore::PanelKey(); }

    testing_support::TestSandbox sandbox;
    QString address;
    std::unique_ptr<FakeBoard> board;
    std::unique_ptr<TForm1> form;
};

// Runs action while a timer answers the first modal message box that has the given button;
// returns the box's caption, text, icon and buttons as seen.
struct SeenBox {
    bool shown = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};
SeenBox AnswerBox(QMessageBox::StandardButton answer, const std::function<void()>& action);

// True when the button currently shows lamp image index (0 released, 1 energised).
bool ShowsImage(const TForm1& form, int channel, int index);

}  // namespace panel_test
