#include "settings/config_text.h"

#include <gtest/gtest.h>

namespace {

TEST(DecodeConfigText, Utf8WhenValidOtherwiseGbk) {
    const QString relay = QString::fromUtf8("继电器");
    EXPECT_EQ(settings::DecodeConfigText("\xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8"), relay);
    EXPECT_EQ(settings::DecodeConfigText("\xBC\xCC\xB5\xE7\xC6\xF7"), relay);
    EXPECT_EQ(settings::DecodeConfigText("\xEF\xBB\xBF"
                                         "CH1"),
              QStringLiteral("CH1"));
    EXPECT_EQ(settings::DecodeConfigText("Pump 1"), QStringLiteral("Pump 1"));
    EXPECT_EQ(settings::DecodeConfigText(""), QString());
}

}  // namespace
