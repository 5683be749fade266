/*
 * Keeps the event sinks that callers connect to the application object and hands them out to the
 * code that walks them. TKvFireCentre fills the table g_points, so the lookups at the end answer
 * null before it is built and after it is destroyed. An Advise has QuerySink check the sink, then
 * stores it and answers a cookie; Unadvise, or the end of the peer's connection, takes the entry
 * off again. On removal the list is updated first and the sink or record let go afterwards. The
 * tree point keeps no list and passes its calls on to the project manager.
 */
#include "KvConnectionPoints.h"

#include "CompilerSinkObject.h"
#include "KvPrjMngrRegistries.h"
#include "kvutils/KvMessageBox.h"
#include "platform/com/EOleSysError.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// Indexed by KvPointNumber. Each filled slot owns one reference, which the fire centre's
// destructor gives back.
std::array<KvConnectionPoint*, kPointCount> g_points{};

// Translator records whose point went before they were unadvised: they stay, as their translators'
// registrations do (never destroyed, like the runtime's process tables).
std::vector<std::shared_ptr<CompilerSinkObject>>& LeftRecords() {
    static auto* records = new std::vector<std::shared_ptr<CompilerSinkObject>>;
    return *records;
}

} // namespace

// ---- Every point

KvConnectionPoint::KvConnectionPoint(REFIID eventIid, IUnknown* container)
    : iid_(eventIid), container_(container) {
    // Removed before the point goes: the removal waits for a notice that is running.
    closedHandler_ = platform::AddConnectionClosedHandler(
        [this](platform::LocalConnectionId id) { RemovePeerSinks(id); });
}

KvConnectionPoint::~KvConnectionPoint() { platform::RemoveConnectionClosedHandler(closedHandler_); }

HRESULT KvConnectionPoint::GetConnectionInterface(GUID* pIID) {
    if (!pIID)
        return E_POINTER;
    *pIID = iid_;
    return S_OK;
}

HRESULT KvConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    if (!ppCPC)
        return E_POINTER;
    // The caller gets its own reference from this query, while the point holds none on its
    // container.
    return container_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(ppCPC));
}

// A null cookie pointer is refused before the sink is asked, so that path leaves no reference to
// release. On success the caller owns the one reference in out. On failure after that check the
// cookie reads 0, which no list accepts as a connection.
HRESULT KvConnectionPoint::QuerySink(IUnknown* sink, REFIID iid, ULONG* cookie, void** out) {
    *out = nullptr;
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!sink || FAILED(sink->QueryInterface(iid, out)) || !*out)
        return CONNECT_E_CANNOTCONNECT;
    return S_OK;
}

HRESULT KvConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
    if (ppEnum)
        *ppEnum = nullptr;
    return E_NOTIMPL;
}

// ---- Points with a sink list

KvSinkListPoint::KvSinkListPoint(REFIID eventIid, IUnknown* container, int initialSize, bool singleSink)
    : KvConnectionPoint(eventIid, container), singleSink_(singleSink) {
    // The size only reserves room; the list grows past it when more sinks connect.
    entries_.reserve(static_cast<std::size_t>(initialSize));
}

KvSinkListPoint::~KvSinkListPoint() {
    // Sinks left at exit are let go without being called.
    for (const Entry& e : entries_)
        e.sink->Release();
}

// The reference from QuerySink either moves into the new entry or is released on the way out, so
// every early return below the query must release it. Example: a sink advised twice gets cookie c
// both times and leaves two entries. The first Unadvise(c) removes one entry and keeps c valid,
// the second removes the other and frees c.
HRESULT KvSinkListPoint::Advise(IUnknown* pUnkSink, ULONG* pdwCookie) {
    IUnknown* sink = nullptr;
    if (const HRESULT hr = QuerySink(pUnkSink, EventIid(), pdwCookie, reinterpret_cast<void**>(&sink));
        FAILED(hr))
        return hr;
    // Tested before the search for a known sink, so on a single-sink point even the sink already
    // connected is refused a second time.
    if (singleSink_ && !entries_.empty()) {
        sink->Release();
        ShowMessageBoxStr(0, "'CPlcOnlineChangesCP::Advise()' - only one object can be connected.",
                          MB_ICONERROR | MB_TASKMODAL, "Korvel");
        return CONNECT_E_CANNOTCONNECT;
    }
    ULONG cookie = 0;
    for (const Entry& e : entries_)
        if (e.sink == sink) {
            cookie = e.cookie;
            break;
        }
    // 0 means that no entry has this sink yet; after Add it means that no cookie could be given.
    if (cookie == 0)
        cookie = cookies_.Add(sink);
    if (cookie == 0) {
        sink->Release();
        return CONNECT_E_ADVISELIMIT;
    }
    entries_.push_back(Entry{sink, cookie});
    *pdwCookie = cookie;
    return S_OK;
}

HRESULT KvSinkListPoint::Unadvise(ULONG dwCookie) {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.cookie == dwCookie; });
    // Cookie 0 is refused outright, as in HoldsCookie, because it stands for no connection.
    if (dwCookie == 0 || it == entries_.end())
        return CONNECT_E_NOCONNECTION;
    IUnknown* sink = it->sink;
    entries_.erase(it);
    // Asked after the erase, so it sees only the remaining entries; a second entry of the same
    // sink keeps the cookie alive.
    if (!HoldsCookie(dwCookie))
        cookies_.Remove(dwCookie);
    // Comes last because the release may run the sink's own code, which then finds list and cookie
    // table already in step.
    sink->Release();
    return S_OK;
}

void KvSinkListPoint::RemovePeerSinks(platform::LocalConnectionId connection) {
    std::vector<IUnknown*> gone;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!platform::IsProxyOfConnection(it->sink, connection)) {
            ++it;
            continue;
        }
        // Read before the erase, which invalidates the iterator. Each erased entry puts its sink
        // into gone once, so a sink with two entries is released twice, matching its two
        // references.
        const ULONG cookie = it->cookie;
        gone.push_back(it->sink);
        it = entries_.erase(it);
        if (!HoldsCookie(cookie))
            cookies_.Remove(cookie);
    }
    // Released once the list is whole again: a proxy's last release may run other code.
    for (IUnknown* sink : gone)
        sink->Release();
}

bool KvSinkListPoint::HoldsCookie(ULONG cookie) const {
    return cookie != 0 &&
           std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.cookie == cookie; });
}

std::vector<platform::ComPtr<IUnknown>> KvSinkListPoint::Sinks() const {
    std::vector<platform::ComPtr<IUnknown>> sinks;
    sinks.reserve(entries_.size());
    for (const Entry& e : entries_)
        sinks.emplace_back(e.sink);
    return sinks;
}

// ---- The compiler point

KvCompilerPoint::KvCompilerPoint(IUnknown* container)
    : KvConnectionPoint(IID_ITarnCompilerEvents, container) {
    entries_.reserve(64);
}

KvCompilerPoint::~KvCompilerPoint() {
    // The records of translators still connected stay: they keep their translators registered.
    for (Entry& e : entries_)
        LeftRecords().push_back(std::move(e.record));
}

// There is no search for a known translator: advising the same one twice makes two records, each
// taken off on its own.
HRESULT KvCompilerPoint::Advise(IUnknown* pUnkSink, ULONG* pdwCookie) {
    platform::ComPtr<ITarnCompilerEvents> translator;
    if (const HRESULT hr =
            QuerySink(pUnkSink, IID_ITarnCompilerEvents, pdwCookie, translator.GetVoidAddressOf());
        FAILED(hr))
        return hr;
    std::shared_ptr<CompilerSinkObject> record;
    try {
        // The translator is asked outside the lock.
        record = std::make_shared<CompilerSinkObject>(translator.Get());
    } catch (const EOleSysError& e) {
        return e.ErrorCode;
    }
    // If no cookie is given, the shared pointer drops the unlisted record on return.
    const ULONG cookie = cookies_.Add(record.get());
    if (cookie == 0)
        return CONNECT_E_ADVISELIMIT;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{std::move(record), cookie});
    }
    *pdwCookie = cookie;
    return S_OK;
}

// The record is moved out under the lock but dropped after it, so the lock is not held while the
// record's destructor runs. A walk that got the record from Records() keeps it alive until it
// finishes.
HRESULT KvCompilerPoint::Unadvise(ULONG dwCookie) {
    std::shared_ptr<CompilerSinkObject> record;
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const Entry& e) { return e.cookie == dwCookie; });
        if (dwCookie == 0 || it == entries_.end())
            return CONNECT_E_NOCONNECTION;
        record = std::move(it->record);
        entries_.erase(it);
    }
    cookies_.Remove(dwCookie);
    record.reset(); // revokes the translator's registration unless a walk still holds the record
    return S_OK;
}

void KvCompilerPoint::RemovePeerSinks(platform::LocalConnectionId connection) {
    std::vector<Entry> gone;
    {
        std::lock_guard lock(mutex_);
        // The predicate is true for records that stay, so they move to the front in their old
        // order and the peer's records form the tail. With peers 7, 9, 7 and connection 7, the
        // list becomes 9 and two records go to gone. Connection 0 matches nothing, so nothing is
        // removed.
        const auto peers = std::stable_partition(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return connection == 0 || e.record->Peer() != connection;
        });
        std::move(peers, entries_.end(), std::back_inserter(gone));
        entries_.erase(peers, entries_.end());
    }
    for (Entry& e : gone) {
        // No HoldsCookie test is needed here, because two entries never share a record.
        cookies_.Remove(e.cookie);
        e.record.reset(); // revokes the table entry unless a walk still holds the record
    }
}

bool KvCompilerPoint::HoldsCookie(ULONG cookie) const {
    std::lock_guard lock(mutex_);
    return cookie != 0 &&
           std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.cookie == cookie; });
}

// The copied shared pointers let the caller use the records without the lock, even if one is
// unadvised meanwhile.
std::vector<std::shared_ptr<CompilerSinkObject>> KvCompilerPoint::Records() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<CompilerSinkObject>> records;
    records.reserve(entries_.size());
    for (const Entry& e : entries_)
        records.push_back(e.record);
    return records;
}

// ---- The project-manager tree point

HRESULT KvPrjMngrTreePoint::Advise(IUnknown* pUnkSink, ULONG* pdwCookie) {
    // The point's own query is released here: the project manager keeps the reference it takes.
    platform::ComPtr<IPrjMngrTreeEvents> events;
    if (const HRESULT hr = QuerySink(pUnkSink, IID_IPrjMngrTreeEvents, pdwCookie, events.GetVoidAddressOf());
        FAILED(hr))
        return hr;
    // Found anew through the container on each call, so the point keeps no pointer to it. If this
    // query fails, the cookie stays 0 from QuerySink.
    platform::ComPtr<ITarnProjectManager> manager;
    if (const HRESULT hr = Container()->QueryInterface(IID_ITarnProjectManager, manager.GetVoidAddressOf());
        FAILED(hr))
        return hr;
    return manager->AdviseForm(events.Get(), pdwCookie);
}

HRESULT KvPrjMngrTreePoint::Unadvise(ULONG dwCookie) {
    platform::ComPtr<ITarnProjectManager> manager;
    const HRESULT hr = Container()->QueryInterface(IID_ITarnProjectManager, manager.GetVoidAddressOf());
    if (FAILED(hr))
        return hr;
    return manager->UnadviseForm(dwCookie);
}

// No cookies are looked up, since the holders are kept outside this point.
void KvPrjMngrTreePoint::RemovePeerSinks(platform::LocalConnectionId connection) {
    RemovePeerHolders(connection);
}

// ---- The enumerator

CEnumConnectionPoints::CEnumConnectionPoints(IConnectionPointContainer* container, ULONG position)
    : container_(container), position_(position) {}

// Hands out points from the current position and moves on by as many. Example: at position 11 a
// request for 5 copies points 11 and 12, sets the fetched count to 2 and answers S_FALSE.
HRESULT CEnumConnectionPoints::Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) {
    if (!ppCP)
        return E_POINTER;
    // Without a count the caller could not tell how many pointers were filled, unless it asked for
    // just one.
    if (!pcFetched && cConnections != 1)
        return E_INVALIDARG;
    if (pcFetched)
        *pcFetched = 0;
    ULONG copied = 0;
    while (position_ < kPointCount && copied < cConnections) {
        KvConnectionPoint* point = g_points[position_++];
        // One reference goes with each pointer handed out; the caller releases it.
        if (point)
            point->AddRef();
        ppCP[copied++] = point;
        if (pcFetched)
            ++*pcFetched;
    }
    return copied == cConnections ? S_OK : S_FALSE;
}

HRESULT CEnumConnectionPoints::Skip(ULONG cConnections) {
    // Compared with what is left, not added to the position, so a huge count cannot wrap round. At
    // position 10, Skip(3) reaches the end with S_OK, while Skip(4) answers S_FALSE and leaves the
    // position at 10.
    if (cConnections > kPointCount - position_)
        return S_FALSE;
    position_ += cConnections;
    return S_OK;
}

HRESULT CEnumConnectionPoints::Reset() {
    position_ = 0;
    return S_OK;
}

HRESULT CEnumConnectionPoints::Clone(IEnumConnectionPoints** ppEnum) {
    // The copy starts at the current position and then moves independently of this one.
    return Create(container_.Get(), position_, ppEnum);
}

HRESULT CEnumConnectionPoints::Create(IConnectionPointContainer* container, ULONG position,
                                      IEnumConnectionPoints** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // An exception must not cross a COM call, so exhausted memory becomes an HRESULT.
    try {
        *out = new CEnumConnectionPoints(container, position);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// ---- The fire centre and the table

TKvFireCentre::TKvFireCentre(IUnknown* container) {
    auto plain = [&](REFIID iid, int size, bool single = false) -> KvConnectionPoint* {
        return new KvSinkListPoint(iid, container, size, single);
    };
    // The order of creation is the table's, with the communication loop after the messages.
    g_points[kPointPrjMngrTree] = new KvPrjMngrTreePoint(container);
    g_points[kPointFiles] = plain(IID_ITarnFilesEvents, 64);
    g_points[kPointTextEditor] = plain(IID_ITarnTextEditorEvents, 64);
    g_points[kPointIECGraphicEditor] = plain(IID_IIECGraphicEditorEvents, 64);
    g_points[kPointProject] = plain(IID_ITarnProjectEvents, 64);
    g_points[kPointCompiler] = new KvCompilerPoint(container);
    g_points[kPointDesktop] = plain(IID_ITarnDesktopEvents, 64);
    g_points[kPointDock] = plain(IID_ITarnDockEvents, 64);
    g_points[kPointCpm] = plain(IID_ITarnCpmEvents, 64);
    g_points[kPointMessages] = plain(IID_ITarnMessagesEvents, 64);
    g_points[kPointCommLoop] = plain(IID_IKorvelCommLoopEvents, 32);
    g_points[kPointCommState] = plain(IID_IKorvelCommStateEvent, 32);
    // The only point created for a single sink; its Advise refuses a second one.
    g_points[kPointOnlineChanges] = plain(IID_IKorvelPlcOnlineChangesEvent, 32, true);
}

// Each slot is emptied before its point is released, so a lookup made during the release finds
// null instead of a dying point.
TKvFireCentre::~TKvFireCentre() {
    for (KvConnectionPoint*& point : g_points)
        if (KvConnectionPoint* p = std::exchange(point, nullptr))
            p->Release();
}

KvConnectionPoint* GetConnectionPoint(int number) {
    return number >= 0 && number < kPointCount ? g_points[static_cast<std::size_t>(number)] : nullptr;
}

// Points 0 and 5 are of other classes, so the static cast would be wrong for them. A number
// outside the table passes through as null.
KvSinkListPoint* GetSinkListPoint(int number) {
    if (number == kPointPrjMngrTree || number == kPointCompiler)
        return nullptr;
    return static_cast<KvSinkListPoint*>(GetConnectionPoint(number));
}

KvCompilerPoint* GetCompilerPoint() {
    return static_cast<KvCompilerPoint*>(GetConnectionPoint(kPointCompiler));
}

// False as well while no fire centre exists.
bool HasOnlineChangesSink() {
    const KvSinkListPoint* point = GetSinkListPoint(kPointOnlineChanges);
    return point && point->Count() > 0;
}
