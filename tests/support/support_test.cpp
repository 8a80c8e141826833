// The test support's own promises: readable case names and readable Qt strings on failure.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "tests/support/case_name.h"

namespace {

TEST(CaseName, KeepsLettersAndDigitsAndJoinsTheRestWithOneUnderscore) {
    EXPECT_EQ(testing_support::CaseName("names ignore case"), "names_ignore_case");
    EXPECT_EQ(testing_support::CaseName("  \"HX02FF00\" "), "HX02FF00");
    EXPECT_EQ(testing_support::CaseName("#?"), "Empty");
    EXPECT_EQ(testing_support::IndexedCaseName(3, ""), "3_Empty");
}

TEST(QtStringPrinting, ShowsTheTextInsteadOfTheObjectsBytes) {
    EXPECT_EQ(testing::PrintToString(QString::fromUtf8("CH1: 吸合")), "\"CH1: 吸合\"");
    EXPECT_EQ(testing::PrintToString(QByteArray("11\r\n\"")), "\"11\\x0d\\x0a\\x22\"");
}

}  // namespace
