// The byte streams the local transport's messages are written to and read from: every field one by
// one, little-endian; a read checks what is left first (internal to the COM stand-in).
#pragma once

#include "BStr.h"
#include "DispatchWire.h"
#include "Guid.h"
#include "Variant.h"
#include "platform/win/KvByteOrder.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::wire {

// Stands in the length field for a null text, keeping it distinct from an empty one, which has
// length 0.
constexpr std::uint32_t kNullText = 0xFFFFFFFF;

// Appends to a vector it does not own, which must outlive the writer. Existing content is kept,
// and Size counts it too.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    std::size_t Size() const { return out_.size(); }
    void U8(std::uint8_t v) { out_.push_back(v); }
    void U16(std::uint16_t v) { KvAppendLE(out_, 2, v); }
    void U32(std::uint32_t v) { KvAppendLE(out_, 4, v); }
    void U64(std::uint64_t v) { KvAppendLE(out_, 8, v); }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void Guid(const GUID& g) {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        for (BYTE b : g.Data4)
            U8(b);
    }
    // The prefix counts 16-bit units, not bytes: two units take 4 + 2 * 2 = 8 bytes.
    void Units(const char16_t* s, std::size_t n) {
        U32(static_cast<std::uint32_t>(n));
        for (std::size_t i = 0; i < n; ++i)
            U16(s[i]);
    }
    void String(const std::u16string& s) { Units(s.data(), s.size()); }
    // Writes no length, so the reader must know n from elsewhere.
    void Bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    // Takes the length from the BSTR itself, so embedded nulls travel. The string stays the
    // caller's.
    void Bstr(BSTR s) {
        if (!s)
            U32(kNullText);
        else
            Units(s, SysStringLen(s));
    }
    void OptText(const Text& t) {
        if (!t)
            U32(kNullText);
        else
            String(*t);
    }

private:
    std::vector<std::uint8_t>& out_;
};

// Walks a borrowed span, which must outlive the reader and any span that Rest returns. A false
// result means the message is unusable: composite reads may already have consumed some fields.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
    std::size_t Left() const { return in_.size() - pos_; }
    bool AtEnd() const { return pos_ == in_.size(); }
    bool Bytes(void* p, std::size_t n) {
        if (Left() < n)
            return false;
        // An empty read skips memcpy, whose pointers must be valid even for zero bytes.
        if (n)
            std::memcpy(p, in_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    // What is left, taken whole.
    std::span<const std::uint8_t> Rest() {
        auto rest = in_.subspan(pos_);
        pos_ = in_.size();
        return rest;
    }
    bool U8(std::uint8_t& v) {
        if (Left() < 1)
            return false;
        v = in_[pos_++];
        return true;
    }
    bool U16(std::uint16_t& v) {
        if (Left() < 2)
            return false;
        v = KvLoadLE16(in_.data() + pos_);
        pos_ += 2;
        return true;
    }
    bool U32(std::uint32_t& v) {
        if (Left() < 4)
            return false;
        v = KvLoadLE32(in_.data() + pos_);
        pos_ += 4;
        return true;
    }
    bool U64(std::uint64_t& v) {
        if (Left() < 8)
            return false;
        v = KvLoadLE64(in_.data() + pos_);
        pos_ += 8;
        return true;
    }
    bool I32(std::int32_t& v) {
        std::uint32_t u;
        if (!U32(u))
            return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    // A flag byte: only 0 and 1 are a flag.
    bool Flag(bool& v) {
        std::uint8_t b;
        // A byte above 1 fails although it has already been consumed.
        if (!U8(b) || b > 1)
            return false;
        v = b != 0;
        return true;
    }
    bool Guid(GUID& g) {
        if (!U32(g.Data1) || !U16(g.Data2) || !U16(g.Data3))
            return false;
        for (BYTE& b : g.Data4)
            if (!U8(b))
                return false;
        return true;
    }
    // A count of items each at least `minBytes` long: never more than what is left can hold.
    bool Count(std::uint32_t& n, std::size_t minBytes) { return U32(n) && n <= Left() / minBytes; }
    bool UnitsOf(std::uint32_t n, std::u16string& s) {
        // Dividing what is left avoids overflow in n * 2 and refuses a false count before resize
        // allocates: n = 3 with 5 bytes left fails, as 5 / 2 is 2.
        if (n > Left() / 2)
            return false;
        s.resize(n);
        for (std::uint32_t i = 0; i < n; ++i, pos_ += 2)
            s[i] = static_cast<char16_t>(KvLoadLE16(in_.data() + pos_));
        return true;
    }
    bool String(std::u16string& s) {
        std::uint32_t n;
        // A null marker is an error here; fields that may be null are read with OptText.
        return U32(n) && n != kNullText && UnitsOf(n, s);
    }
    bool OptText(Text& t) {
        std::uint32_t n;
        if (!U32(n))
            return false;
        if (n == kNullText) {
            t.reset();
            return true;
        }
        t.emplace();
        return UnitsOf(n, *t);
    }
    // A successful read may give null, for a null text, so the return value must be checked rather
    // than the pointer. A non-null string belongs to the caller, and out is overwritten without
    // freeing what it held.
    bool Bstr(BSTR& out) {
        Text t;
        if (!OptText(t))
            return false;
        out = nullptr;
        if (!t)
            return true;
        out = SysAllocStringLen(t->data(), static_cast<UINT>(t->size()));
        // A null result here means the allocation failed, as a null text has already returned.
        return out != nullptr;
    }

private:
    std::span<const std::uint8_t> in_;
    // Never exceeds the span's size, since each read checks first; Left depends on this to avoid
    // wrapping around.
    std::size_t pos_ = 0;
};

// A value in a VARIANT as the dispatch messages carry it; DISP_E_BADVARTYPE for one that cannot travel.
HRESULT PutVariant(Writer& w, const VARIANT& v);
bool GetVariant(Reader& r, VARIANT& out);

} // namespace platform::wire
