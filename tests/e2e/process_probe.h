// What a running process holds, read from /proc: open descriptors and resident memory.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace e2e {

// Number of open file descriptors of the process.
inline int OpenDescriptors(qint64 pid) {
    return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                                .size());
}

// Resident memory of the process in KiB (VmRSS), 0 when unknown.
inline qint64 ResidentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLongLong();
    return 0;
}

}  // namespace e2e
