/*
 * Resolves host names on detached threads and hands the results back on the object's thread. A
 * shared Link holds the owner pointer under a mutex; the destructor sets it to nullptr, so a
 * thread that finishes later posts nothing. Each Start files its callback in pending_ under a
 * fresh id; Finish runs and removes it, and CancelAll empties the map so late results find no
 * entry.
 */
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

// The addresses of an ASCII-compatible host name, by the C library's resolver (blocking),
// and the resolver's result code.
int Resolve(const std::string& name, QList<QHostAddress>& addresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;  // one entry per address
    addrinfo* found = nullptr;
    const int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    // On failure getaddrinfo allocates no list, so there is nothing to free.
    if (result != 0) return result;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next)
        addresses << QHostAddress(entry->ai_addr);
    freeaddrinfo(found);
    return 0;
}

}  // namespace

LookupFailure LookupFailureOf(int resolverResult) {
    switch (resolverResult) {
        case 0:
            return LookupFailure::kNone;
        // An unknown name, a name without data, or one without an address of the asked family all
        // count as not found; the last two codes exist only in some C libraries.
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
#endif
            return LookupFailure::kNameNotFound;
        // A temporary failure, taken as no name server answering in time.
        case EAI_AGAIN:
            return LookupFailure::kNoAnswer;
        default:
            return LookupFailure::kFailed;
    }
}

HostLookup::HostLookup(QObject* parent) : QObject(parent), link_(std::make_shared<Link>(this)) {}

HostLookup::~HostLookup() {
    // Taking the mutex waits for a thread that is posting right now; after this no thread reaches
    // the object.
    const std::lock_guard lock(link_->mutex);
    link_->owner = nullptr;
}

void HostLookup::Start(const QString& name, Done done) {
    const int id = nextId_++;
    pending_[id] = std::move(done);
    const std::string ace = QUrl::toAce(name).toStdString();
    // The thread holds its own reference to the Link, which keeps it alive after this object is
    // gone.
    std::thread([link = link_, id, ace] {
        // A name that has no ASCII form is one no name server can know.
        QList<QHostAddress> addresses;
        const LookupFailure failure =
            ace.empty() ? LookupFailure::kNameNotFound : LookupFailureOf(Resolve(ace, addresses));
        const std::lock_guard lock(link->mutex);
        // The lock is held across the post, so the destructor cannot run between this check and
        // the call.
        if (HostLookup* owner = link->owner)
            QMetaObject::invokeMethod(
                owner, [owner, id, addresses, failure] { owner->Finish(id, addresses, failure); },
                Qt::QueuedConnection);
    }).detach();
}

void HostLookup::CancelAll() {
    pending_.clear();
}

void HostLookup::Finish(int id, const QList<QHostAddress>& addresses, LookupFailure failure) {
    const auto entry = pending_.find(id);
    if (entry == pending_.end()) return;  // cancelled
    // Moved out and erased before the call, so done may start or cancel lookups without touching
    // this entry.
    const Done done = std::move(entry->second);
    pending_.erase(entry);
    done(addresses, failure);
}

}  // namespace boardlink
