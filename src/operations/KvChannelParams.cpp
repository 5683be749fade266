/*
 * Holds one process-wide set of channel settings, stores it as a section of the project file and
 * passes it on to a communication server. Reading starts from defaults, so a key that is absent
 * keeps its default and no value of an earlier file survives. Passing on marshals the server's
 * interface to a worker thread, which tries the settings interfaces one after another while the
 * caller goes on dispatching messages. The station address is kept apart from the set, is not
 * written to the file and must be entered before the push that relies on it.
 */
#include "KvChannelParams.h"

#include "automation/KorvelLocalTypeLib.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/com/Apartment.h"
#include "platform/com/Unknown.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Registry.h"
#include "plccomm/TCommContext.h"
#include "projects/PlcProjectFile.h"

#include <atomic>
#include <cctype>
#include <thread>

namespace {

// Writing uses this name only; the other two are alternatives for reading, with kOldSection as the
// fallback in both modes.
constexpr const char* kSection = "plcselection";
constexpr const char* kGroupSection = "serline";
constexpr const char* kOldSection = "realplc";
constexpr const char* kProductKey = "\\Software\\Vask\\Korvel\\1.0";

std::atomic<int>& EnteredAddress() {
    static std::atomic<int> address{0};
    return address;
}

// Changes the shared set itself, so a raised timeout is also what the next WriteChannelParams
// stores.
void RaiseToLineMinimum(std::int32_t& timeout) {
    if (timeout < TChannelParams::kMinLineTimeout)
        timeout = TChannelParams::kMinLineTimeout;
}

// The file's numbering of speeds before version 4 lacked 56000 and 57600 and began at 300.
std::int32_t ConvertOldSpeed(std::int32_t speed) { return speed < 4 ? speed + 2 : speed + 3; }

// The settings calls for one kind of server, on the worker thread. The set and the address are read
// while the caller waits; nothing changes them meanwhile.
HRESULT PushIntoServer(IConnectedPlc* server, int stationAddress) {
    TChannelParams& p = GetChannelParams();
    HRESULT hr = S_OK;
    {
        // A server with this interface gets no settings. S_FALSE passes SUCCEEDED, so the caller
        // does not take the skipped push for a failure.
        platform::ComPtr<IOrdanixPlcSimulControl> sim;
        hr = server->QueryInterface(IID_IOrdanixPlcSimulControl, sim.GetVoidAddressOf());
        if (SUCCEEDED(hr))
            return S_FALSE;
    }
    {
        // The richest interface is asked first: a server may answer the older ones too, and asking
        // those earlier would drop the timeout and the tunnel flag.
        platform::ComPtr<IEthernetSettings3> ether;
        hr = server->QueryInterface(IID_IEthernetSettings3, ether.GetVoidAddressOf());
        if (SUCCEEDED(hr))
            return ether->SetSettings(p.ipaddr.c_str(), p.iptout, p.iptcptunnel ? 1 : 0);
    }
    {
        platform::ComPtr<IEthernetSettings2> ether;
        hr = server->QueryInterface(IID_IEthernetSettings2, ether.GetVoidAddressOf());
        if (SUCCEEDED(hr))
            return ether->SetSettings(p.ipaddr.c_str(), p.iptout);
    }
    {
        platform::ComPtr<IEthernetSettings> ether;
        hr = server->QueryInterface(IID_IEthernetSettings, ether.GetVoidAddressOf());
        if (SUCCEEDED(hr))
            return ether->SetSettings(p.ipaddr.c_str());
    }
    {
        platform::ComPtr<IUsbSettings> usb;
        hr = server->QueryInterface(IID_IUsbSettings, usb.GetVoidAddressOf());
        if (SUCCEEDED(hr)) {
            RaiseToLineMinimum(p.usbtout);
            return usb->SetSettings(stationAddress, 1, p.usbtout);
        }
    }
    {
        platform::ComPtr<ISerialLineSettings> serial;
        hr = server->QueryInterface(IID_ISerialLineSettings, serial.GetVoidAddressOf());
        if (SUCCEEDED(hr))
            return ApplySerialLineParams(serial.Get());
    }
    // Reached only when no interface matched, so hr holds the failure of the last QueryInterface.
    return hr;
}

} // namespace

TChannelParams& GetChannelParams() {
    static TChannelParams params;
    return params;
}

// Turns a port name into a zero-based index: "COM3" gives 2, "COM12" gives 11, "COMX" gives -1. A
// value of three characters or fewer gives 0. The first three characters are skipped without being
// compared.
int PortIndexOfComPortValue(const std::string& value) {
    if (value.size() <= 3)
        return 0;
    // The digits after "COM"; a value without them names no port of the list.
    int number = 0;
    std::size_t i = 3;
    // The bound on number ends the loop after four significant digits, so a long digit string
    // cannot overflow: "COM12345" stops at 1234 and gives 1233.
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])) && number < 1000; ++i)
        number = number * 10 + (value[i] - '0');
    if (i == 3)
        return -1;
    return number - 1;
}

void SetDefaultChannelParams() {
    TChannelParams& p = GetChannelParams();
    p = TChannelParams{};
    platform::Registry reg(HKEY_CURRENT_USER);
    if (reg.OpenKeyReadOnly(kProductKey) && reg.ValueExists("ComPort")) {
        try {
            // The assignment happens only after ReadString has returned, so an exception leaves
            // the default port untouched.
            p.chanel = PortIndexOfComPortValue(reg.ReadString("ComPort"));
        } catch (const platform::ERegistryException&) {
            // A value of another type names no port: the default stays.
        }
    }
}

void WriteChannelParams(KvOFStream& out) {
    const TChannelParams& p = GetChannelParams();
    const auto integer = [&](const char* key, std::int32_t value) {
        out.BeginKey(key);
        out.WriteInt(value);
        out << KvOFStream::EndLine;
    };
    // A text as typed on the connection page may hold a quote or a line break, which would end the
    // value early or start a key of its own on the next read.
    const auto text = [&](const char* key, const std::string& value) {
        out.BeginKey(key);
        out.WriteString(StorableQuotedText(value));
        out << KvOFStream::EndLine;
    };
    out.BeginSection(kSection);
    integer("chanel", p.chanel);
    integer("speed", p.speed);
    integer("tout", p.tout);
    integer("parity", p.parity ? 1 : 0);
    integer("rs485", p.rs485 ? 1 : 0);
    integer("dtron", p.dtron ? 1 : 0);
    text("ipaddr", p.ipaddr);
    integer("iptout", p.iptout);
    integer("iptcptunnel", p.iptcptunnel ? 1 : 0);
    integer("korvelplc", p.korvelplc ? 1 : 0);
    integer("usbtout", p.usbtout);
    text("modeminit", p.modeminit);
    text("modemphnum", p.modemphnum);
    integer("modemtonedial", p.modemtonedial ? 1 : 0);
    out.EndSection();
}

void ReadChannelParams(SectionFileTokenizer& in, bool fromGroupOptions) {
    SetDefaultChannelParams();
    // The old section is tried only when the first name is not found; with neither, the defaults
    // set above stand.
    if (!in.OpenSection(fromGroupOptions ? kGroupSection : kSection) && !in.OpenSection(kOldSection)) {
        in.ClearFail();
        return;
    }
    in.ClearFail();
    TChannelParams& p = GetChannelParams();
    // Clears the fail state before each lookup, so one missing key or unreadable value does not
    // spoil the search for the next.
    const auto find = [&](const char* key) {
        in.ClearFail();
        return in.FindKey(key, true);
    };
    // Parses into a local first, so a failed read leaves the default in place.
    const auto integer = [&](const char* key, std::int32_t& value) {
        std::int32_t read = 0;
        if (find(key) && in.GetInt(read))
            value = read;
    };
    const auto boolean = [&](const char* key, bool& value) {
        bool read = false;
        if (find(key) && in.GetBool(read))
            value = read;
    };
    const auto text = [&](const char* key, std::string& value) {
        if (find(key)) {
            std::string read;
            value = ReadQuotedValue(in, read);
        }
    };
    integer("chanel", p.chanel);
    integer("speed", p.speed);
    integer("tout", p.tout);
    boolean("parity", p.parity);
    boolean("rs485", p.rs485);
    boolean("dtron", p.dtron);
    text("ipaddr", p.ipaddr);
    // The address comes in lower case, as the project readers give values.
    for (char& c : p.ipaddr)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    integer("iptout", p.iptout);
    boolean("iptcptunnel", p.iptcptunnel);
    boolean("korvelplc", p.korvelplc);
    integer("usbtout", p.usbtout);
    // The modem's strings keep their letter case whatever the reader does to values.
    StreamTokenizer* tokenizer = in.GetTokenizer();
    // The mode belongs to the shared tokenizer, so it is remembered here and put back after the
    // two modem strings.
    const bool lower = tokenizer && tokenizer->GetLowerCaseMode();
    if (tokenizer)
        tokenizer->LowerCaseMode(false);
    text("modeminit", p.modeminit);
    text("modemphnum", p.modemphnum);
    if (tokenizer)
        tokenizer->LowerCaseMode(lower);
    boolean("modemtonedial", p.modemtonedial);
    // Old index 3 becomes 5 and old index 4 becomes 7, which leaves 5 and 6 for the two speeds the
    // old numbering lacked.
    if (in.HeaderMajor < 4)
        p.speed = ConvertOldSpeed(p.speed);
    // A missing last key would otherwise leave its fail state to whoever reads next.
    in.ClearFail();
}

void RegisterChannelParamsSection() {
    RegisterSectionOwner(kSection, {[](KvOFStream& out) { WriteChannelParams(out); },
                                    [](SectionFileTokenizer& in) { ReadChannelParams(in, false); }});
}

void UnregisterChannelParamsSection() { UnregisterSectionOwner(kSection); }

void SetEnteredStationAddress(int address) { EnteredAddress() = address; }
int GetEnteredStationAddress() { return EnteredAddress(); }

HRESULT SetChannelParams(TCommContext& context, int channel) {
    return SetChannelParams(context, channel, GetEnteredStationAddress());
}

HRESULT SetChannelParams(TCommContext& context, int channel, int stationAddress) {
    (void)channel; // the server's interfaces tell its kind
    if (!context.Server)
        return E_POINTER;
    // A COM interface pointer may not be used directly in another apartment, so it travels to the
    // worker through a stream.
    LPSTREAM stream = nullptr;
    if (const HRESULT hr = CoMarshalInterThreadInterfaceInStream(IID_IConnectedPlc, context.Server, &stream);
        FAILED(hr))
        return hr;
    // Set last on every path of the worker, after result is written; a path that missed it would
    // leave the caller waiting forever.
    std::atomic<bool> done{false};
    HRESULT result = E_FAIL;
    std::thread worker([&] {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(init)) {
            // The stream was not consumed on this path, so its reference is given back by hand;
            // otherwise CoGetInterfaceAndReleaseStream does it.
            stream->Release();
            result = init;
            done = true;
            return;
        }
        platform::ComPtr<IConnectedPlc> server;
        const HRESULT hr = CoGetInterfaceAndReleaseStream(stream, IID_IConnectedPlc, server.GetVoidAddressOf());
        result = FAILED(hr) ? hr : PushIntoServer(server.Get(), stationAddress);
        // The proxy has to go before CoUninitialize closes the worker's apartment.
        server.Reset();
        CoUninitialize();
        done = true;
    });
    // If the server lives in the caller's single-threaded apartment, the worker's calls arrive as
    // messages on this thread; joining without dispatching would deadlock.
    platform::GetWindowLayer().WaitDispatching([&] { return done.load(); });
    // The worker refers to locals of this function, so it must have ended before the return.
    worker.join();
    return result;
}

HRESULT ApplySerialLineParams(ISerialLineSettings* settings) {
    if (!settings)
        return E_POINTER;
    TChannelParams& p = GetChannelParams();
    RaiseToLineMinimum(p.tout);
    return settings->SetSettings(p.chanel, p.speed, p.parity ? 1 : 0, p.rs485 ? 1 : 0, p.tout, p.dtron ? 1 : 0);
}

// Line settings go first and remain applied even when the empty phone number then ends the call
// with E_INVALIDARG.
HRESULT ApplySerialParams(ISerialLineSettings* settings) {
    const HRESULT hr = ApplySerialLineParams(settings);
    if (FAILED(hr))
        return hr;
    TChannelParams& p = GetChannelParams();
    if (p.modemphnum.empty())
        return E_INVALIDARG;
    return settings->SetModemState(1, p.modeminit.c_str(), p.modemphnum.c_str(), p.modemtonedial ? 1 : 0);
}

// Starts false; callers change the flag through the returned reference, and IsModemConnected reads
// the same variable.
bool& ModemConnectedFlag() {
    static bool offHook = false;
    return offHook;
}

bool IsModemConnected() { return ModemConnectedFlag(); }
