#include "settings/config_text.h"

#include <QStringDecoder>

namespace settings {

QString DecodeConfigText(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(view);
    if (!utf8.hasError()) return text;
    QStringDecoder gbk("GBK");
    return gbk.decode(view);
}

}  // namespace settings
