// Host-name lookups that never hold up the program's end. Qt's own lookups run on a thread
// pool that the application waits for when it ends, so a name server that does not answer
// kept a closed relayprobe alive for seconds; these run on threads of their own that the
// program does not wait for.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <functional>
#include <map>
#include <memory>

namespace boardlink {

// Why a lookup found no address.
enum class LookupFailure {
    kNone,          // it found addresses
    kNameNotFound,  // the name servers know no such name (or no address for it)
    kNoAnswer,      // no name server answered in time
    kFailed,        // any other failure (a name server refused, a malformed name)
};

// The failure a getaddrinfo() result code stands for (0: none).
LookupFailure LookupFailureOf(int resolverResult);

class HostLookup : public QObject {
    Q_OBJECT

  public:
    // Receives the addresses of the name, in the resolver's order, and why there are none.
    using Done = std::function<void(const QList<QHostAddress>& addresses, LookupFailure failure)>;

    explicit HostLookup(QObject* parent = nullptr);
    // Lookups still under way finish on their own; their results go nowhere.
    ~HostLookup() override;

    // Looks the name up on a thread of its own; done runs later on this object's thread,
    // unless CancelAll() comes first.
    void Start(const QString& name, Done done);
    // Forgets every lookup under way: their done never runs.
    void CancelAll();

  private:
    struct Link;  // between this object and its lookup threads, which may outlive it

    void Finish(int id, const QList<QHostAddress>& addresses, LookupFailure failure);

    std::shared_ptr<Link> link_;
    std::map<int, Done> pending_;
    int nextId_ = 0;
};

}  // namespace boardlink
