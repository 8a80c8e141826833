/*
 * Gives the printers declared in qt_print.h their bodies: text goes out as quoted UTF-8, with the
 * QString overload passing through the view one, and bytes are escaped.
 */
#include "tests/support/qt_print.h"

#include <cstdio>

void PrintTo(const QString& text, std::ostream* out) {
    PrintTo(QStringView(text), out);
}

void PrintTo(QStringView text, std::ostream* out) {
    *out << '"' << text.toUtf8().toStdString() << '"';
}

void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << '"';
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Quote and backslash are escaped too, so a quote prints as \x22.
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
            *out << c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            *out << escaped;
        }
    }
    *out << '"';
}
