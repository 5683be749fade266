// What the tests against the simulated controller share: a server wrapper that counts and records the
// messages (and can hide the batch interface), and a fixture that reaches the simulator through each
// transport.
#pragma once

#include "plccomm/CommMonitor.h"
#include "automation/KorvelLocalTypeLib.h"
#include "platform/com/ClassObjects.h"
#include "platform/commservers/CommServerCodes.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/commservers/sim/SimServer.h"
#include "support/SimulatedPlc.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TQl380l1.h"
#include "support/SimLineEnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Forwards to another server, counting server calls and recording each message's service and request.
// Without batch it hides the batch interface, so that the single-message paths run against it.
class RecordingServer : public platform::ComObject<IConnectedPlc2, IConnectedPlcControl> {
public:
    struct Message {
        BYTE service;
        int sendLen;
        std::vector<BYTE> send;
    };
    explicit RecordingServer(IConnectedPlc* inner, bool batch = true) : batch_(batch), plc_(inner)
    {
        plc_.As(batchPlc_);
        plc_.As(control_);
    }
    int calls = 0;
    std::vector<Message> messages;

    HRESULT GetVersion(ULONG* v, BSTR* d) override { return plc_->GetVersion(v, d); }
    HRESULT LockChannel(VARIANT_BOOL l, int t) override { return plc_->LockChannel(l, t); }
    HRESULT Cancel() override { return plc_->Cancel(); }
    HRESULT Communicate(BYTE f, BYTE a, tagZBSNetMessageType m, int sl, const BYTE* sb, int* rl, BYTE* rb, int t) override
    {
        ++calls;
        messages.push_back({static_cast<BYTE>(m), sl, std::vector<BYTE>(sb, sb + sl)});
        return plc_->Communicate(f, a, m, sl, sb, rl, rb, t);
    }
    HRESULT Communicate2(BYTE f, BYTE a, int n, const tagZBSNetMessageType* types, const int* sendLens, int total,
                         const BYTE* send, int* recLens, HRESULT* results, int* recTotal, BYTE* rec, int t) override
    {
        ++calls;
        int pos = 0;
        for (int i = 0; i < n; ++i) {
            messages.push_back({static_cast<BYTE>(types[i]), sendLens[i],
                                std::vector<BYTE>(send + pos, send + pos + sendLens[i])});
            pos += sendLens[i];
        }
        return batchPlc_->Communicate2(f, a, n, types, sendLens, total, send, recLens, results, recTotal, rec, t);
    }
    HRESULT GetErrorString(HRESULT e, LPOLESTR* s) override { return plc_->GetErrorString(e, s); }
    HRESULT SetClientName(LPCOLESTR n) override { return plc_->SetClientName(n); }
    HRESULT GetDirectAccessPoint(ULONG* p) override { return plc_->GetDirectAccessPoint(p); }
    HRESULT LockControl(VARIANT_BOOL l) override { return control_->LockControl(l); }
    HRESULT CommitControl(IConnectedPlcControl* c) override { return control_->CommitControl(c); }
    HRESULT CanControl() override { return control_->CanControl(); }
    HRESULT GetDeviceName(char** n) override { return control_->GetDeviceName(n); }
    HRESULT GetConnected(VARIANT_BOOL* c) override { return control_->GetConnected(c); }
    HRESULT SetConnected(VARIANT_BOOL c) override { return control_->SetConnected(c); }
    HRESULT GetTimeOut(int* t) override { return control_->GetTimeOut(t); }
    HRESULT SetTimeOut(int t) override { return control_->SetTimeOut(t); }
    HRESULT GetMasterAdr(BYTE* a) override { return control_->GetMasterAdr(a); }
    HRESULT SetMasterAdr(BYTE a) override { return control_->SetMasterAdr(a); }
    HRESULT GetMaxRepeat(int* c) override { return control_->GetMaxRepeat(c); }
    HRESULT SetMaxRepeat(int c) override { return control_->SetMaxRepeat(c); }
    HRESULT GetStatistics(LONG* m, LONG* e, FILETIME* s) override { return control_->GetStatistics(m, e, s); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IConnectedPlc2 && (!batch_ || !batchPlc_)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(riid, ppv);
    }

    // The data lengths of the write messages (their requests less the 5 bytes of the header).
    std::vector<int> WriteSizes() const
    {
        std::vector<int> out;
        for (const auto& m : messages)
            if (m.service == 0x03)
                out.push_back(m.sendLen - 5);
        return out;
    }
    void Clear()
    {
        calls = 0;
        messages.clear();
    }

protected:
    HRESULT QueryOtherInterface(REFIID, void**) override { return E_NOINTERFACE; }

private:
    bool batch_;
    platform::ComPtr<IConnectedPlc> plc_;
    platform::ComPtr<IConnectedPlc2> batchPlc_;
    platform::ComPtr<IConnectedPlcControl> control_;
};

// How a test reaches the simulated controller: in-process through the simulator server, with its
// batch interface or with single messages only, or through a line server, the Ethernet one over
// loopback UDP or the serial one over a pseudo-terminal.
enum class SimTransport { InProcess, InProcessSingleMessages, Udp, Pty };

inline const auto kEveryTransport = ::testing::Values(SimTransport::InProcess, SimTransport::InProcessSingleMessages,
                                                      SimTransport::Udp, SimTransport::Pty);
inline const auto kInProcessTransports =
    ::testing::Values(SimTransport::InProcess, SimTransport::InProcessSingleMessages);
std::string TransportName(const ::testing::TestParamInfo<SimTransport>& info);

// The simulator, reset, behind the transport of the test's parameter; the context goes first.
class SimTransportTest : public ::testing::TestWithParam<SimTransport> {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A context on the transport for the layer, holding the channel; with the progress window `owner`.
    // Recorded, the messages pass a RecordingServer; on the single-message path they always do.
    void OpenChannel(TQl380l1& layer, HWND owner = 0, bool recorded = false);

    platform::HeadlessWindowLayer windows;
    std::unique_ptr<platform::commservers::SimLineRig> line;
    std::unique_ptr<TCommContext> ctx;
    platform::ComPtr<RecordingServer> recorder;
    static inline DWORD lineClassCookies[3] = {};
};
