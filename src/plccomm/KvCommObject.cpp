/*
 * Implements one operand's life in the registry and turns raw controller bytes into display text.
 * An object owns its value bytes, inline or on the heap, and its State bits tell whether it is
 * registered and active. Changes of size, activity or registration pass through methods that tell
 * the registry when its requests or order must be rebuilt, so the State bits and DataSize should
 * be changed through them. The formatting functions are independent of the objects and work on
 * little-endian bytes.
 */
#include "KvCommObject.h"

#include "KvCommCollection.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

KvCommObject::KvCommObject(bool contextOperand) : Options(contextOperand ? ContextOperand : 0) {}

KvCommObject::KvCommObject(const KvCommObject& other)
{
    TakeMembers(other);
}

KvCommObject::~KvCommObject()
{
    // Must come first: the registry keeps plain pointers and copies pass data into its objects.
    SetRegistered(false);
    Heap.reset();
}

// Copies the description of the operand but not its value bytes. The copied State starts inactive
// and unregistered, and SetDataSize at the end sets DataOnHeap again to match this object's own
// storage.
void KvCommObject::TakeMembers(const KvCommObject& o)
{
    DeferredArg = o.DeferredArg;
    DeferredCall.store(o.DeferredCall.load());
    State = o.State & ~(Active | Registered | DataOnHeap);
    Options = o.Options;
    Address = o.Address;
    ItemSize = o.ItemSize;
    BitMask = o.BitMask;
    Area = o.Area;
    AreaReserved = o.AreaReserved;
    OnChange = o.OnChange;
    SetDataSize(o.DataSize);
}

void KvCommObject::CopyFrom(const KvCommObject& source)
{
    // Without this test FreeData would set DataSize to 0 and the object would then copy that 0
    // from itself.
    if (&source == this)
        return;
    FreeData();
    TakeMembers(source);
}

void KvCommObject::NotifySized()
{
    KvCommCollection* r = GetCommCollection();
    if (!r || !(State & Registered))
        return;
    // Requests are packed from active operands, so a size change of an inactive one leaves them
    // usable.
    if (State & Active)
        ResetCommRequests();
    MarkCommCollectionChanged();
}

// Sizes up to 8 stay inline and 9 or more get a zeroed heap block. The old value is lost either
// way, and pointers from Value() must be fetched again.
void KvCommObject::SetDataSize(std::uint8_t size)
{
    Heap.reset();
    DataSize = size;
    if (size > 8) {
        Heap = std::make_unique<std::uint8_t[]>(size);
        State |= DataOnHeap;
    } else {
        State &= ~DataOnHeap;
        std::memset(Data.data(), 0, 4);
    }
    // A registered object that grew past its set's limit leaves the registry rather than stall its set.
    KvCommCollection* r = GetCommCollection();
    if ((State & Registered) && r && !r->FitsLimit(*this)) {
        SetRegistered(false);
        return;
    }
    NotifySized();
}

void KvCommObject::FreeData()
{
    Heap.reset();
    std::memset(Data.data(), 0, 4);
    DataSize = 0;
    State &= ~DataOnHeap;
    NotifySized();
}

// An unchanged flag returns early and so forces no rebuild. An unregistered object just keeps the
// flag, and SetRegistered resets the requests when it joins.
void KvCommObject::SetActive(bool active)
{
    if (active == bool(State & Active))
        return;
    State = active ? (State | Active) : (State & ~Active);
    if (State & Registered)
        ResetCommRequests();
}

// Returns whether the object ended in the requested state, so asking for the state it already has
// succeeds. Refusal happens before the bit is set or the pointer appended, which keeps bit and
// registry in step.
bool KvCommObject::SetRegistered(bool registered)
{
    KvCommCollection* r = GetCommCollection();
    if (registered && !(State & Registered)) {
        if (!r || !r->FitsLimit(*this))
            return false;
        State |= Registered;
        r->Append(this);
        MarkCommCollectionChanged();
    } else if (!registered && (State & Registered)) {
        State &= ~Registered;
        if (r)
            r->Remove(this);
    }
    if ((State & Active) && (State & Registered))
        ResetCommRequests();
    return registered == bool(State & Registered);
}

// An absolute operand needs only a good standard read. The others also need a resolved address and
// a compiled, verified program, because their addresses depend on it. The context test comes
// first, so the Absolute bit does not matter for context operands.
bool KvCommObject::IsDataValid() const
{
    if (DataSize == 0)
        return false;
    const KvCommCollection* r = GetCommCollection();
    if (!r)
        return false;
    const bool programOk = r->ProgramCompiledAndVerified();
    if (Options & ContextOperand)
        return r->ContextValid && !(State & AddressError) && programOk;
    if (State & Absolute)
        return r->StdValid;
    return r->StdValid && !(State & AddressError) && programOk;
}

// The first matching condition wins: an inactive object with an address error shows '!', not '-'.
// A result of 0 means the value can be shown without a mark.
char KvCommObject::GetStateChar() const
{
    if (DataSize == 0)
        return '?';
    if (State & AddressError)
        return '!';
    if (!(State & Active))
        return '-';
    if (State & OutsideContext)
        return '+';
    if (!IsDataValid())
        return ':';
    return 0;
}

// The exchange lets one caller at most take the call, even if two threads arrive together. The
// object leaves the registry first and is not touched after the call.
void KvCommObject::RunDeferredCall()
{
    auto* call = DeferredCall.exchange(nullptr);
    if (!call)
        return;
    SetRegistered(false);
    call(DeferredArg);
}

bool IsFloatNumber(const void* fourBytes)
{
    float f;
    std::memcpy(&f, fourBytes, 4);
    return !std::isnan(f);
}

namespace {

// Binary digits of the low `bits` bits from the top; marks[b] is the separator written before bit b.
int Binary(char* out, std::uint64_t v, int bits, const char* marks)
{
    int n = 0;
    for (int b = bits - 1; b >= 0; --b) {
        if (b != bits - 1 && marks[b])
            out[n++] = marks[b];
        out[n++] = (v >> b) & 1 ? '1' : '0';
    }
    return n;
}

int Binary32(char* out, std::uint32_t v)
{
    char marks[32] = {};
    for (int b : {27, 19, 11, 3})
        marks[b] = '_';
    for (int b : {23, 15, 7})
        marks[b] = ' ';
    return Binary(out, v, 32, marks);
}

int Padded(char* text, const char* word, int width)
{
    std::snprintf(text, 82, "%-*s", width, word);
    return width;
}

} // namespace

// Only the snprintf and padded cases leave a terminator, so callers must use the returned length.
// The longest text is type 14 with prefix: 1 + 39 + 1 + 39 = 80 characters.
int FormatCommValue(char* text, const void* value, int type, bool prefix)
{
    int n = 0;
    const auto* b = static_cast<const std::uint8_t*>(value);
    auto put = [&](char c) { text[n++] = c; };
    auto printed = [&](int written) { return written < 0 ? 0 : std::min(written, 80); };
    switch (type) {
    case 0:
        if (prefix)
            put('\'');
        // A zero byte is written as 0xFF, so the text never holds a null character here.
        put(b[0] == 0 ? char(0xFF) : char(b[0]));
        if (prefix)
            put('\'');
        return n;
    case 1: {
        if (prefix)
            put('%');
        char marks[8] = {};
        marks[3] = '_';
        return n + Binary(text + n, b[0], 8, marks);
    }
    case 5: {
        if (prefix)
            put('%');
        char marks[16] = {};
        marks[11] = marks[3] = '_';
        marks[7] = ' ';
        return n + Binary(text + n, KvLoadLE16(b), 16, marks);
    }
    case 9:
    case 14: {
        // Each 32-bit half as two 16-bit groups of type 5, high half first.
        if (prefix)
            put('%');
        if (type == 9)
            return n + Binary32(text + n, KvLoadLE32(b));
        const std::uint64_t v = KvLoadLE64(b);
        n += Binary32(text + n, std::uint32_t(v >> 32));
        put(' ');
        return n + Binary32(text + n, std::uint32_t(v));
    }
    case 2:
        return printed(std::snprintf(text, 82, prefix ? "$%02X" : "%02X", unsigned(b[0])));
    case 6:
        return printed(std::snprintf(text, 82, prefix ? "$%04X" : "%04X", unsigned(KvLoadLE16(b))));
    case 10:
        return printed(std::snprintf(text, 82, prefix ? "$%08X" : "%08X", unsigned(KvLoadLE32(b))));
    case 15:
        return printed(std::snprintf(text, 82, prefix ? "$%016llX" : "%016llX",
                                     static_cast<unsigned long long>(KvLoadLE64(b))));
    case 3:
        return printed(std::snprintf(text, 82, "%3u", unsigned(b[0])));
    case 4:
        // The cast through int8_t restores the sign: 0xFF prints as -1, right-aligned in four
        // columns.
        return printed(std::snprintf(text, 82, "%4d", int(std::int8_t(b[0]))));
    case 7:
        return printed(std::snprintf(text, 82, "%5u", unsigned(KvLoadLE16(b))));
    case 8:
        return printed(std::snprintf(text, 82, "%6d", int(std::int16_t(KvLoadLE16(b)))));
    case 11:
        return printed(std::snprintf(text, 82, "%10u", unsigned(KvLoadLE32(b))));
    case 12:
        return printed(std::snprintf(text, 82, "%11d", int(std::int32_t(KvLoadLE32(b)))));
    case 16:
        return printed(std::snprintf(text, 82, "%20llu", static_cast<unsigned long long>(KvLoadLE64(b))));
    case 17:
        return printed(std::snprintf(text, 82, "%+21lld", static_cast<long long>(KvLoadLE64(b))));
    case 13: {
        if (!IsFloatNumber(value))
            return Padded(text, "NaN", prefix ? 14 : 13);
        float f;
        std::memcpy(&f, value, 4);
        // The # flag keeps trailing zeros, so 1.5 without prefix becomes 1.500000 and five blanks,
        // filling 13 columns.
        return printed(std::snprintf(text, 82, prefix ? "%#-+13.7g" : "%#-13.7g", double(f)));
    }
    case 18: {
        double d;
        std::memcpy(&d, value, 8);
        if (std::isnan(d))
            return Padded(text, "NaN", prefix ? 24 : 23);
        return printed(std::snprintf(text, 82, prefix ? "%#-+23.11g" : "%#-23.11g", d));
    }
    default:
        return 0;
    }
}

// Keeps the requested style but fits it to the item size. Unsigned byte (3) asked for a 2-byte
// item picks row 1, column 2, which is type 7. Float items of 4 or 8 bytes get 13 or 18 whatever
// was asked, except 19, which passes through, as does the request for other sizes.
int GetWatchDisplayType(int itemSize, bool isFloat, int requested)
{
    if (requested == 19)
        return 19;
    enum { Bin, Hex, Unsigned, Signed, Char } p;
    switch (requested) {
    case 1: case 5: case 9: case 14: p = Bin; break;
    case 2: case 6: case 10: case 15: p = Hex; break;
    case 3: case 7: case 11: case 16: p = Unsigned; break;
    case 0: p = Char; break;
    default: p = Signed; break;
    }
    // Columns follow the enum order. Characters exist only for single bytes, so the last column
    // falls back to hex for wider items.
    static constexpr int rows[4][5] = {{1, 2, 3, 4, 0}, {5, 6, 7, 8, 6}, {9, 10, 11, 12, 10}, {14, 15, 16, 17, 15}};
    int row;
    switch (itemSize) {
    case 1: row = 0; break;
    case 2: row = 1; break;
    case 4: if (isFloat) return 13; row = 2; break;
    case 8: if (isFloat) return 18; row = 3; break;
    default: return requested;
    }
    return rows[row][p];
}
