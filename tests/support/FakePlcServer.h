// A communication server whose answers a test scripts: for the faults the simulated controller does
// not produce (throwing calls, impossible reply lengths, refusals of two bytes, a lock that keeps
// timing out) and to see the exact bytes and flags the layer sends.
#pragma once

#include "automation/KorvelLocalTypeLib.h"
#include "platform/com/ClassObjects.h"
#include "platform/commservers/CommServerCodes.h"

#include <functional>
#include <stdexcept>
#include <vector>

// Scripts both ways of talking to a controller. Communicate and Communicate2 turn each request
// into a FakeCall, append it to calls and pass it to answer, so one script serves single and
// batched transfers. The reply is then cut to the caller's buffer, and claimed may falsify the
// length reported. With throwOnCall set, both throw before recording, so such a call leaves no
// entry. offerBatch decides whether a query for IConnectedPlc2 goes on to the base class or is
// refused.
struct FakeCall {
    BYTE flags = 0;
    BYTE address = 0;
    BYTE service = 0;
    std::vector<BYTE> request;
    // Room for the reply as the caller passed it in, read before the same variable is overwritten
    // with the reply's length.
    int capacity = 0;
};

class FakePlcServer final : public platform::ComObject<IConnectedPlc2, IConnectedPlcControl> {
public:
    // The reply to one request; a failed HRESULT makes the call fail. claimed >= 0 overrides the length
    // reported back.
    std::function<HRESULT(const FakeCall&, std::vector<BYTE>& reply)> answer = [](const FakeCall&, std::vector<BYTE>&) {
        // Success with an empty reply: the caller sees length 0 unless claimed is set.
        return S_OK;
    };
    std::function<HRESULT(bool lock, int timeout)> lockChannel = [](bool, int) { return S_OK; };
    HRESULT cancelResult = S_OK;
    bool offerBatch = false;
    bool throwOnCall = false;
    // Changes only the number, not the bytes: a 4-byte reply with claimed = 300 copies 4 bytes and
    // reports 300. 0 is an override too, hence -1 for none.
    int claimed = -1;
    bool connected = true;
    // In order of arrival; a batch of three requests adds three entries.
    std::vector<FakeCall> calls;
    int unlocks = 0;

    HRESULT GetVersion(ULONG*, BSTR*) override { return E_NOTIMPL; }
    HRESULT LockChannel(VARIANT_BOOL lock, int timeout) override
    {
        // Counted before the script runs, so a release that lockChannel refuses counts as well.
        if (!lock)
            ++unlocks;
        return lockChannel(lock != 0, timeout);
    }
    HRESULT Cancel() override { return cancelResult; }
    HRESULT Communicate(BYTE flags, BYTE address, tagZBSNetMessageType type, int sendLen, const BYTE* send, int* recLen,
                        BYTE* rec, int) override
    {
        if (throwOnCall)
            throw std::runtime_error("line driver fault");
        FakeCall call{flags, address, static_cast<BYTE>(type), std::vector<BYTE>(send, send + sendLen), *recLen};
        calls.push_back(call);
        std::vector<BYTE> reply;
        const HRESULT hr = answer(call, reply);
        // A failed call reports length 0, leaves rec untouched and ignores claimed.
        if (FAILED(hr)) {
            *recLen = 0;
            return hr;
        }
        // A 10-byte reply to a caller with room for 4 is cut to its first 4 bytes.
        const int n = std::min<int>(static_cast<int>(reply.size()), *recLen);
        std::copy(reply.begin(), reply.begin() + n, rec);
        *recLen = claimed >= 0 ? claimed : n;
        return hr;
    }
    HRESULT GetErrorString(HRESULT, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT SetClientName(LPCOLESTR) override { return S_OK; }
    HRESULT GetDirectAccessPoint(ULONG*) override { return E_NOTIMPL; }
    HRESULT Communicate2(BYTE flags, BYTE address, int count, const tagZBSNetMessageType* types, const int* sendLens,
                         int, const BYTE* send, int* recLens, HRESULT* results, int* recTotal, BYTE* rec,
                         int) override
    {
        if (throwOnCall)
            throw std::runtime_error("line driver fault");
        // Offsets into the packed send and receive buffers. With sendLens {2, 3} and recLens {8,
        // 4}, the second request starts at send + 2, its reply at rec + 8, and the total is 12.
        int sp = 0, rp = 0;
        for (int i = 0; i < count; ++i) {
            FakeCall call{flags, address, static_cast<BYTE>(types[i]),
                          std::vector<BYTE>(send + sp, send + sp + sendLens[i]), recLens[i]};
            calls.push_back(call);
            std::vector<BYTE> reply;
            // A failure stays with its own item: the remaining requests are still asked, and the
            // call as a whole returns S_OK.
            results[i] = answer(call, reply);
            // Kept because recLens[i] is overwritten below, while rp must advance by the full
            // slot, however short the reply.
            const int slot = recLens[i];
            const int n = std::min<int>(static_cast<int>(reply.size()), slot);
            // Clears the whole slot, so that a short reply is followed by zeros and not by what
            // the buffer held before.
            std::fill(rec + rp, rec + rp + slot, BYTE{0});
            std::copy(reply.begin(), reply.begin() + n, rec + rp);
            recLens[i] = claimed >= 0 ? claimed : n;
            sp += sendLens[i];
            rp += slot;
        }
        *recTotal = rp;
        return S_OK;
    }
    HRESULT LockControl(VARIANT_BOOL) override { return S_OK; }
    HRESULT CommitControl(IConnectedPlcControl*) override { return S_OK; }
    HRESULT CanControl() override { return S_OK; }
    HRESULT GetDeviceName(char**) override { return E_NOTIMPL; }
    HRESULT GetConnected(VARIANT_BOOL* c) override
    {
        *c = connected ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT SetConnected(VARIANT_BOOL c) override
    {
        connected = c != 0;
        return S_OK;
    }
    HRESULT GetTimeOut(int* t) override
    {
        *t = 1000;
        return S_OK;
    }
    HRESULT SetTimeOut(int) override { return S_OK; }
    HRESULT GetMasterAdr(BYTE*) override { return E_NOTIMPL; }
    HRESULT SetMasterAdr(BYTE) override { return E_NOTIMPL; }
    HRESULT GetMaxRepeat(int*) override { return E_NOTIMPL; }
    HRESULT SetMaxRepeat(int) override { return E_NOTIMPL; }
    HRESULT GetStatistics(LONG*, LONG*, FILETIME*) override { return E_NOTIMPL; }

protected:
    HRESULT QueryOtherInterface(REFIID, void**) override { return E_NOINTERFACE; }

public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // Must come before the base class, which has this interface in its list and would hand it
        // out. The out pointer is nulled, as COM asks of a failed query.
        if (riid == IID_IConnectedPlc2 && !offerBatch) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(riid, ppv);
    }
};
