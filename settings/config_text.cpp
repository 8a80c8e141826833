#include "settings/config_text.h"

#include <QStringEncoder>

namespace settings {

namespace {

// GB18030 encodes every character GBK has as GBK does.
constexpr const char* kChineseCodec = "GB18030";

}  // namespace

QString DecodeConfigText(std::string_view bytes, TextEncoding encoding) {
    // The same text relayctl prints for these bytes.
    return QString::fromStdString(ValueText(bytes, encoding));
}

std::string EncodeConfigText(const QString& text, TextEncoding encoding) {
    if (encoding == TextEncoding::kGbk) {
        QStringEncoder gbk(kChineseCodec);
        const QByteArray bytes = gbk.encode(text);
        return bytes.toStdString();
    }
    return text.toStdString();
}

QString MessageText(std::string_view bytes) {
    return DecodeConfigText(bytes, IsValidUtf8(bytes) ? TextEncoding::kUtf8 : TextEncoding::kGbk);
}

std::string ConfigTextBytes(const QString& text, const std::string& stored, TextEncoding encoding) {
    if (text == DecodeConfigText(stored, encoding)) return stored;
    return EncodeConfigText(text, encoding);
}

}  // namespace settings
