#include "boardlink/host_lookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <QUrl>
#include <mutex>
#include <string>
#include <thread>

namespace boardlink {

struct HostLookup::Link {
    explicit Link(HostLookup* lookup) : owner(lookup) {}

    std::mutex mutex;
    HostLookup* owner;  // nullptr once the object is gone
};

namespace {

// The addresses of an ASCII-compatible host name, by the C library's resolver (blocking).
QList<QHostAddress> Resolve(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;  // one entry per address
    addrinfo* found = nullptr;
    QList<QHostAddress> addresses;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next)
        addresses << QHostAddress(entry->ai_addr);
    freeaddrinfo(found);
    return addresses;
}

}  // namespace

HostLookup::HostLookup(QObject* parent) : QObject(parent), link_(std::make_shared<Link>(this)) {}

HostLookup::~HostLookup() {
    const std::lock_guard lock(link_->mutex);
    link_->owner = nullptr;
}

void HostLookup::Start(const QString& name, Done done) {
    const int id = nextId_++;
    pending_[id] = std::move(done);
    const std::string ace = QUrl::toAce(name).toStdString();
    std::thread([link = link_, id, ace] {
        const QList<QHostAddress> addresses = ace.empty() ? QList<QHostAddress>() : Resolve(ace);
        const std::lock_guard lock(link->mutex);
        if (HostLookup* owner = link->owner)
            QMetaObject::invokeMethod(
                owner, [owner, id, addresses] { owner->Finish(id, addresses); },
                Qt::QueuedConnection);
    }).detach();
}

void HostLookup::CancelAll() {
    pending_.clear();
}

void HostLookup::Finish(int id, const QList<QHostAddress>& addresses) {
    const auto entry = pending_.find(id);
    if (entry == pending_.end()) return;  // cancelled
    const Done done = std::move(entry->second);
    pending_.erase(entry);
    done(addresses);
}

}  // namespace boardlink
