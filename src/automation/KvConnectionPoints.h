// The event bus: the thirteen connection points of the application object, their enumerator and the
// fire centre that creates them. Points live on the user-interface thread; only the compiler point's
// list is also read by the build thread (CompilerSinkObject.h), under its own lock.
#pragma once

#include "automation/KorvelTypeLib.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/com/LocalServer.h"
#include "platform/win/LiveHandleTable.h"

#include <memory>
#include <mutex>
#include <vector>

class CompilerSinkObject;

// Point numbers, in table order.
enum KvPointNumber : int {
    kPointPrjMngrTree = 0,
    kPointFiles = 1,
    kPointTextEditor = 2,
    kPointIECGraphicEditor = 3,
    kPointProject = 4,
    kPointCompiler = 5,
    kPointDesktop = 6,
    kPointDock = 7,
    kPointCpm = 8,
    kPointCommLoop = 9,
    kPointMessages = 10,
    kPointCommState = 11,
    kPointOnlineChanges = 12,
    kPointCount = 13,
};

// What every point shares: identity, its event interface, its container (kept without a reference:
// the container owns the points through its fire centre), and the end of another process's connection,
// after which the sinks that process connected are taken off as their Unadvise would, never called.
class KvConnectionPoint : public platform::ComObject<IConnectionPoint> {
public:
    KvConnectionPoint(REFIID eventIid, IUnknown* container);
    ~KvConnectionPoint() override;

    HRESULT GetConnectionInterface(GUID* pIID) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT EnumConnections(IEnumConnections** ppEnum) override;

    const IID& EventIid() const { return iid_; }
    // Whether a cookie of this point's list is the given one.
    virtual bool HoldsCookie(ULONG cookie) const = 0;
    // Takes off every sink that is a proxy of that connection (on the user-interface thread, where the
    // connection's end is told).
    virtual void RemovePeerSinks(platform::LocalConnectionId connection) = 0;

protected:
    IUnknown* Container() const { return container_; }
    // The start of every Advise: the cookie emptied, the sink asked for the interface (one reference
    // into out); CONNECT_E_CANNOTCONNECT when it has none.
    static HRESULT QuerySink(IUnknown* sink, REFIID iid, ULONG* cookie, void** out);

private:
    IID iid_;
    IUnknown* container_;
    DWORD closedHandler_ = 0;
};

// Points 1-4 and 6-12: a list of sinks (their event-interface pointers, one reference per entry). A
// cookie stands for its sink: one sink advised twice has two entries and one cookie, kept until its
// last entry goes.
class KvSinkListPoint : public KvConnectionPoint {
public:
    KvSinkListPoint(REFIID eventIid, IUnknown* container, int initialSize, bool singleSink);
    ~KvSinkListPoint() override;

    HRESULT Advise(IUnknown* pUnkSink, ULONG* pdwCookie) override;
    HRESULT Unadvise(ULONG dwCookie) override;
    bool HoldsCookie(ULONG cookie) const override;
    void RemovePeerSinks(platform::LocalConnectionId connection) override;

    // The sinks in list order, each with a reference of the caller's, for a walk that survives a sink
    // that unadvises while it is called.
    std::vector<platform::ComPtr<IUnknown>> Sinks() const;
    // The sinks in list order without references (a walk takes one only for the sink it calls).
    std::vector<IUnknown*> SinkPointers() const {
        std::vector<IUnknown*> sinks;
        sinks.reserve(entries_.size());
        for (const Entry& e : entries_)
            sinks.push_back(e.sink);
        return sinks;
    }
    std::size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        IUnknown* sink; // the event interface, as QueryInterface answered it
        ULONG cookie;
    };
    std::vector<Entry> entries_;
    platform::LiveHandleTable<IUnknown*> cookies_;
    bool singleSink_;
};

// Point 5: one translator record per connected translator; the cookie is the record's handle.
class KvCompilerPoint : public KvConnectionPoint {
public:
    KvCompilerPoint(IUnknown* container);
    // Records still connected stay (their translators stay registered in the global interface table).
    ~KvCompilerPoint() override;

    HRESULT Advise(IUnknown* pUnkSink, ULONG* pdwCookie) override;
    HRESULT Unadvise(ULONG dwCookie) override;
    bool HoldsCookie(ULONG cookie) const override;
    // Their records, and with them the translators' table entries.
    void RemovePeerSinks(platform::LocalConnectionId connection) override;

    // The records in list order (taken under the lock, used outside it).
    std::vector<std::shared_ptr<CompilerSinkObject>> Records() const;

private:
    struct Entry {
        std::shared_ptr<CompilerSinkObject> record;
        ULONG cookie;
    };
    mutable std::mutex mutex_; // the build thread reads the list
    std::vector<Entry> entries_;
    platform::LiveHandleTable<CompilerSinkObject*> cookies_;
};

// Point 0: forwards connections to the project manager's holders.
class KvPrjMngrTreePoint : public KvConnectionPoint {
public:
    explicit KvPrjMngrTreePoint(IUnknown* container) : KvConnectionPoint(IID_IPrjMngrTreeEvents, container) {}

    HRESULT Advise(IUnknown* pUnkSink, ULONG* pdwCookie) override;
    HRESULT Unadvise(ULONG dwCookie) override;
    bool HoldsCookie(ULONG) const override { return false; } // holders are the project manager's
    // The peer's holders, however they were advised.
    void RemovePeerSinks(platform::LocalConnectionId connection) override;
};

// The enumerator over the point table.
class CEnumConnectionPoints final : public platform::ComObject<IEnumConnectionPoints> {
public:
    CEnumConnectionPoints(IConnectionPointContainer* container, ULONG position = 0);
    // A new enumerator into out (E_POINTER without one, E_OUTOFMEMORY when it cannot be made).
    static HRESULT Create(IConnectionPointContainer* container, ULONG position, IEnumConnectionPoints** out);

    HRESULT Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) override;
    HRESULT Skip(ULONG cConnections) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumConnectionPoints** ppEnum) override;

private:
    platform::ComPtr<IConnectionPointContainer> container_;
    ULONG position_;
};

// Creates the thirteen points with the application object as their container (kept without a
// reference) and releases them when it goes.
class TKvFireCentre {
public:
    explicit TKvFireCentre(IUnknown* container);
    ~TKvFireCentre();
    TKvFireCentre(const TKvFireCentre&) = delete;
    TKvFireCentre& operator=(const TKvFireCentre&) = delete;
};

// The process-wide point table: the point of a number, null while no application object exists.
KvConnectionPoint* GetConnectionPoint(int number);
KvSinkListPoint* GetSinkListPoint(int number); // points 1-4 and 6-12
KvCompilerPoint* GetCompilerPoint();

// True when the online-changes point has a sink.
bool HasOnlineChangesSink();
