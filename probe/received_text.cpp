/*
 * Turns received bytes into one character each. ASCII passes through, and each high byte is looked
 * up in a table built once, on first use, by decoding every value from 128 to 255 alone as GBK.
 */
#include "probe/received_text.h"

#include <QStringDecoder>
#include <array>

namespace probe {

namespace {

// The character of every byte value from 128 to 255, each decoded on its own.
const std::array<QChar, 128>& HighByteCharacters() {
    static const std::array<QChar, 128> table = [] {
        std::array<QChar, 128> characters{};
        for (int i = 0; i < 128; ++i) {
            const char byte = static_cast<char>(128 + i);
            // A fresh stateless decoder for each byte keeps a lead byte from changing how the next
            // value decodes.
            QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
            const QString text = gbk.decode(QByteArrayView(&byte, 1));
            characters[i] =
                (gbk.hasError() || text.size() != 1) ? QChar(QChar::ReplacementCharacter) : text[0];
        }
        return characters;
    }();
    return table;
}

}  // namespace

QString ReceivedBytesToText(QByteArrayView bytes) {
    QString text;
    // Each byte gives exactly one QChar, so the text is as long as the byte count.
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        text += value < 128 ? QChar(value) : HighByteCharacters()[value - 128];
    }
    return text;
}

}  // namespace probe
