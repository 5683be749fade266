/*
 * Converts the debug request record to and from its 156-byte form in either byte order. Store and
 * Load wrap a Writer or Reader in a small function object and hand it to Fields, which visits the
 * members in layout order. The buffer carries no length, so the caller must supply tbrkcfg::SIZE
 * bytes.
 */
#include "tbrkcfg.h"

#include "platform/win/KvByteOrder.h"

namespace {

class Writer {
public:
    Writer(BYTE* out, tbrkcfg::ByteOrder order) : m_Out(out), m_Big(order == tbrkcfg::ByteOrder::Big) {}
    void Byte(BYTE v) { m_Out[m_Pos++] = v; }
    void Word(WORD v) { Put(v, 2); }
    void Dword(DWORD v) { Put(v, 4); }

private:
    // Writes n bytes at the current position and moves on, so the order of calls alone decides the
    // offsets.
    void Put(DWORD v, int n)
    {
        if (m_Big)
            KvStoreBE(m_Out + m_Pos, n, v);
        else
            KvStoreLE(m_Out + m_Pos, n, v);
        m_Pos += static_cast<std::size_t>(n);
    }
    BYTE* m_Out;
    bool m_Big;
    std::size_t m_Pos = 0;
};

class Reader {
public:
    Reader(const BYTE* in, tbrkcfg::ByteOrder order) : m_In(in), m_Big(order == tbrkcfg::ByteOrder::Big) {}
    BYTE Byte() { return m_In[m_Pos++]; }
    WORD Word() { return static_cast<WORD>(Get(2)); }
    DWORD Dword() { return Get(4); }

private:
    DWORD Get(int n)
    {
        const auto v = static_cast<DWORD>(m_Big ? KvLoadBE(m_In + m_Pos, n) : KvLoadLE(m_In + m_Pos, n));
        m_Pos += static_cast<std::size_t>(n);
        return v;
    }
    const BYTE* m_In;
    bool m_Big;
    std::size_t m_Pos = 0;
};

// One field list for both directions, so the layout is written down once.
template <class Io, class Rec>
void Fields(Io& io, Rec& r)
{
    // The order and widths here are the layout: 16 bytes before the ranges, 12 for them, 8 up to
    // VarAddress, 20 for the values, 4 single bytes and 96 of context make 156. A Value takes 10
    // bytes here though the compiler may pad it in memory.
    io(r.Flags);
    io(r.Action);
    io(r.CodeAddress);
    io(r.TraceAddress);
    io(r.BufferLength);
    io(r.RecordCount);
    for (auto& range : r.Ranges) {
        io(range.Start);
        io(range.Length);
    }
    io(r.PassCount);
    io(r.VarType);
    io(r.VarArea);
    io(r.VarAddress);
    for (auto& value : r.Values) {
        io(value.Type);
        io(value.Area);
        io(value.Low);
        io(value.High);
    }
    io(r.Operator);
    io(r.Join);
    io(r.ContextDepth);
    io(r.Reserved);
    for (auto& address : r.Context)
        io(address);
}

// The member's type picks the overload and so the width; changing a type in tbrkcfg shifts every
// later offset.
struct Out {
    Writer& w;
    void operator()(BYTE v) { w.Byte(v); }
    void operator()(WORD v) { w.Word(v); }
    void operator()(DWORD v) { w.Dword(v); }
};

struct In {
    Reader& r;
    void operator()(BYTE& v) { v = r.Byte(); }
    void operator()(WORD& v) { v = r.Word(); }
    void operator()(DWORD& v) { v = r.Dword(); }
};

} // namespace

void tbrkcfg::Store(BYTE* out, ByteOrder order) const
{
    Writer w(out, order);
    Out io{w};
    Fields(io, *this);
}

tbrkcfg tbrkcfg::Load(const BYTE* in, ByteOrder order)
{
    tbrkcfg rec;
    Reader r(in, order);
    In io{r};
    Fields(io, rec);
    return rec;
}
