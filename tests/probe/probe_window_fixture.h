// relayprobe's window in a test, with board stand-ins on loopback (block 2 of
// tests/README.md).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <optional>
#include <string>

#include "probe/form1.h"
#include "settings/user_store.h"
#include "tests/support/fake_board.h"
#include "tests/support/test_sandbox.h"

namespace probe_testing {

using probe::Form1;
using testing_support::FakeBoard;
using testing_support::LoopbackAddress;

constexpr int kBlock = 2;  // of tests/README.md
constexpr int kWaitMs = 5000;

// The address relayprobe remembers, nullopt when none is stored.
inline std::optional<std::string> StoredAddress() {
    return settings::UserStore::ProbeKey().ReadString("Remote Address");
}

// A test with its own per-user store and relayprobe's window.
class ProbeWindowTest : public ::testing::Test {
  protected:
    // The window, created after the stored address points at this test's loopback address
    // (nullopt: nothing stored, a first run).
    Form1& OpenWindow(std::optional<std::string> stored) {
        if (stored) {
            EXPECT_TRUE(settings::UserStore::ProbeKey().WriteString("Remote Address", *stored));
        }
        form_ = std::make_unique<Form1>();
        form_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        return *form_;
    }

    Form1& OpenWindowAt(int n) { return OpenWindow(LoopbackAddress(kBlock, n)); }

    static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    static void Choose(Form1& form, int operation, const QString& delay) {
        form.cbOperation->setCurrentIndex(operation);
        form.edtDelay->setText(delay);
    }

    testing_support::TestSandbox sandbox_;
    std::unique_ptr<Form1> form_;
};

}  // namespace probe_testing
