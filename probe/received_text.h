// How relayprobe shows the board's raw reply bytes.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace probe {

// One character per byte: ASCII below 128; any other byte as that single byte reads in the
// GBK code page (0x80 is "€"). Bytes 0x81..0xFF start a two-byte GBK character and mean
// nothing alone: they show as U+FFFD, the replacement character.
QString ReceivedBytesToText(QByteArrayView bytes);

}  // namespace probe
