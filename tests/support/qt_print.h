// How GoogleTest prints Qt's strings in a failed comparison: as their text, not as the bytes of
// the object ("2-byte object <31-00>"). Found by argument-dependent lookup, so every test that
// compares them must see these declarations: relay_add_test includes this header in each
// source of a test that links Qt.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <ostream>

// The text in double quotes, UTF-8.
void PrintTo(const QString& text, std::ostream* out);
// The text in double quotes, UTF-8.
void PrintTo(QStringView text, std::ostream* out);
// The bytes in double quotes, non-printable ones as \xNN.
void PrintTo(const QByteArray& bytes, std::ostream* out);
