// The test definition's object, served by the transport tests' programs and by the tests themselves.
#pragma once

#include "platform/com/Com.h"
#include "platform/com/KvWireTestLibImage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

namespace wiretest {


// Copies s into memory from CoTaskMemAlloc, with one extra character for the terminator; whoever
// receives the text frees it with CoTaskMemFree.
template <class Char> Char* TaskText(const std::basic_string<Char>& s) {
    auto* out = static_cast<Char*>(CoTaskMemAlloc((s.size() + 1) * sizeof(Char)));
    std::copy(s.begin(), s.end(), out);
    out[s.size()] = 0;
    return out;
}

class CWireTest final : public platform::ComObject<IKvWireMore> {
public:
    // b is widened to double before it is added, because int plus ULONG would be unsigned and wrap
    // for a negative a. yes adds 1000 for exactly VARIANT_TRUE, not for another nonzero value. For
    // 1, 2, mode 0, 3, 0.5, VARIANT_TRUE and 4 the sum is 1010.5.
    HRESULT Scalars(int a, ULONG b, tagKvWireMode mode, short c, double d, VARIANT_BOOL yes, unsigned char e,
                    double* sum) override {
        *sum = a + static_cast<double>(b) + static_cast<int>(mode) + c + d + (yes == VARIANT_TRUE ? 1000 : 0) + e;
        return S_OK;
    }
    // Null inputs stay visible in the results: a null text comes back as "(NULL)", as it is
    // replaced before the upper-casing, and a wide "ab" with a null plain gives "ab|null".
    HRESULT Texts(LPCSTR text, LPCOLESTR wide, BSTR plain, LPSTR* upper, BSTR* twice, LPOLESTR* joined) override {
        std::string u = text ? text : "(null)";
        std::transform(u.begin(), u.end(), u.begin(), [](unsigned char ch) { return std::toupper(ch); });
        *upper = TaskText(u);
        // twice goes in and out. Its text must be copied before SysFreeString releases the
        // incoming string; "ab" goes back as a newly allocated "abab", and null counts as empty.
        const std::u16string old = *twice ? std::u16string(platform::BstrView(*twice)) : u"";
        SysFreeString(*twice);
        const std::u16string doubled = old + old;
        *twice = SysAllocStringLen(doubled.data(), static_cast<UINT>(doubled.size()));
        const std::u16string j = std::u16string(wide ? wide : u"") + u"|" +
                                 (plain ? std::u16string(platform::BstrView(plain)) : u"null");
        *joined = TaskText(j);
        return S_OK;
    }
    // both goes in and out: the sum is taken from its incoming values, and only then is it
    // changed. With Big 1, 2 and 4 the sum is 7 and both goes back with 8.
    HRESULT Records(tagKvWirePair byValue, const tagKvWirePair* one, tagKvWirePair* both,
                    tagKvWirePair* sum) override {
        *sum = tagKvWirePair{};
        sum->Small = static_cast<short>(byValue.Small + one->Small + both->Small);
        sum->Big = byValue.Big + one->Big + both->Big;
        std::memcpy(sum->Name, byValue.Name, sizeof sum->Name);
        sum->Ratio = byValue.Ratio + one->Ratio + both->Ratio;
        both->Big *= 2;
        std::strcpy(both->Name, "both");
        return S_OK;
    }
    // recLen comes in as the room in rec and goes out as the count written. The bytes are taken
    // from the end of send backwards: 1 2 3 4 with room for 3 gives 4 3 2.
    HRESULT Buffers(int sendLen, const unsigned char* send, int* recLen, unsigned char* rec) override {
        if (sendLen < 0 || *recLen < 0)
            return E_INVALIDARG;
        const int n = std::min(sendLen, *recLen);
        for (int i = 0; i < n; ++i)
            rec[i] = send[sendLen - 1 - i];
        *recLen = n;
        return S_OK;
    }
    // The outputs are cleared before n is checked, so a negative n leaves a zero count and null
    // arrays. For n = 0 both arrays still get room for one element; n = 3 gives the ids 0, 1, 4
    // and the names "item 0" to "item 2".
    HRESULT Collect(int n, int* count, int** ids, LPSTR** names) override {
        *count = 0;
        *ids = nullptr;
        *names = nullptr;
        if (n < 0)
            return E_INVALIDARG;
        *ids = static_cast<int*>(CoTaskMemAlloc(sizeof(int) * std::max(n, 1)));
        *names = static_cast<LPSTR*>(CoTaskMemAlloc(sizeof(LPSTR) * std::max(n, 1)));
        for (int i = 0; i < n; ++i) {
            (*ids)[i] = i * i;
            (*names)[i] = TaskText(std::string("item ") + std::to_string(i));
        }
        *count = n;
        return S_OK;
    }
    // Writes exactly 12 bytes, 1 to 12, so the caller's block must have that much room.
    HRESULT Fixed(unsigned char* block) override {
        for (int i = 0; i < 12; ++i)
            block[i] = static_cast<unsigned char>(i + 1);
        return S_OK;
    }
    HRESULT Values(GUID id, VARIANT value, GUID* same, VARIANT* back) override {
        *same = id;
        // VariantCopy clears its destination first, so back must be a valid empty variant before
        // the call.
        VariantInit(back);
        return VariantCopy(back, &value);
    }
    // Leaves an error object with a description on the calling thread, then returns the caller's
    // code unchanged.
    HRESULT Fail(HRESULT code) override {
        platform::ComPtr<ICreateErrorInfo> create;
        CreateErrorInfo(create.GetAddressOf());
        std::u16string text = u"Wire failure";
        create->SetDescription(text.data());
        platform::ComPtr<IErrorInfo> info;
        create.As(info);
        SetErrorInfo(0, info.Get());
        return code;
    }
    HRESULT Query(REFIID riid, void** ppv) override { return QueryInterface(riid, ppv); }
    HRESULT Half(double value, double* half) override {
        *half = value / 2;
        return S_OK;
    }
    // The sink advised last; Ping calls it during the call and answers its answer plus one.
    HRESULT Advise(IKvWireSink* sink) override {
        std::lock_guard lock(sinkMutex_);
        sink_ = sink;
        return S_OK;
    }
    HRESULT Ping(int value, int* answer) override {
        *answer = 0;
        // Sink() copies the pointer under the lock and Notify runs without it, so a sink may call
        // Advise from inside Notify without blocking on the mutex. The copy also keeps the sink
        // alive if another one is advised meanwhile.
        const platform::ComPtr<IKvWireSink> sink = Sink();
        if (!sink)
            return E_FAIL;
        int got = 0;
        const HRESULT hr = sink->Notify(value, &got);
        *answer = got + 1;
        return hr;
    }
    // The sink advised last, for a test of the serving process (advised on a serving thread).
    platform::ComPtr<IKvWireSink> Sink() {
        std::lock_guard lock(sinkMutex_);
        return sink_;
    }

private:
    // Guards sink_, which calls on different threads may set and read.
    std::mutex sinkMutex_;
    platform::ComPtr<IKvWireSink> sink_;
};

} // namespace wiretest
