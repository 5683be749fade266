// The channel parameter set: its section of the project file, the user's default port, and the push
// into each kind of communication server, against recording servers.
#include "operations/KvChannelParams.h"

#include "automation/KorvelLocalTypeLib.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/com/Apartment.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/win/Registry.h"
#include "plccomm/TCommContext.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A server of every kind; it answers only the interfaces it is told to offer and records, in order,
// the settings interfaces asked for and the settings calls, with whether they came from another
// thread than the test's.
class RecordingServer final
    : public platform::ComObject<IConnectedPlc, IOrdanixPlcSimulControl, IEthernetSettings3, IEthernetSettings2,
                                 IEthernetSettings, IUsbSettings, ISerialLineSettings> {
public:
    explicit RecordingServer(std::vector<std::string> offered) : offered_(std::move(offered)) {}

    std::vector<std::string> Log() {
        std::lock_guard l(mutex_);
        return log_;
    }
    bool CalledOffTheTestThread() const { return offThread_; }

    // An asked-for settings interface is logged before the answer is chosen, so the log shows
    // refused probes too. Other interfaces, such as IConnectedPlc, pass to ComObject unlogged,
    // which keeps the expected logs down to the probe order itself.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (const char* name = SettingsName(riid)) {
            Record(std::string("ask ") + name);
            if (std::find(offered_.begin(), offered_.end(), name) == offered_.end()) {
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
        }
        return ComObject::QueryInterface(riid, ppv);
    }

    // IConnectedPlc: not used by the push.
    HRESULT GetVersion(ULONG*, BSTR*) override { return E_NOTIMPL; }
    HRESULT LockChannel(VARIANT_BOOL, int) override { return E_NOTIMPL; }
    HRESULT Cancel() override { return E_NOTIMPL; }
    HRESULT Communicate(BYTE, BYTE, tagZBSNetMessageType, int, const BYTE*, int*, BYTE*, int) override {
        return E_NOTIMPL;
    }
    HRESULT GetErrorString(HRESULT, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT SetClientName(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT GetDirectAccessPoint(ULONG*) override { return E_NOTIMPL; }
    // IOrdanixPlcSimulControl
    HRESULT Create(BYTE, CHAR, int, int) override { return Record("sim Create"), S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT SetUsiModules(LPCSTR) override { return S_OK; }
    // IEthernetSettings3, 2, 1 (the getters are not used)
    HRESULT GetSettings(LPSTR*, int*, int*) override { return E_NOTIMPL; }
    HRESULT SetSettings(LPCSTR ip, int timeout, int tunnel) override {
        return Record("ether3 " + std::string(ip) + " " + std::to_string(timeout) + " " + std::to_string(tunnel)),
               S_OK;
    }
    HRESULT GetSettings(LPSTR*, int*) override { return E_NOTIMPL; }
    HRESULT SetSettings(LPCSTR ip, int timeout) override {
        return Record("ether2 " + std::string(ip) + " " + std::to_string(timeout)), S_OK;
    }
    HRESULT GetSettings(LPSTR*) override { return E_NOTIMPL; }
    HRESULT SetSettings(LPCSTR ip) override { return Record("ether1 " + std::string(ip)), S_OK; }
    // IUsbSettings
    HRESULT GetSettings(int*, int*, int*) override { return E_NOTIMPL; }
    HRESULT SetSettings(int station, int mode, int timeout) override {
        return Record("usb " + std::to_string(station) + " " + std::to_string(mode) + " " + std::to_string(timeout)),
               S_OK;
    }
    // ISerialLineSettings
    HRESULT GetSettings(int*, int*, BYTE*, BYTE*, int*, BYTE*) override { return E_NOTIMPL; }
    // The call is recorded before serialResult is returned, so a failing call still leaves its
    // line. The BYTE arguments go through std::to_string as integers, hence 1 is logged as "1" and
    // not as a control character.
    HRESULT SetSettings(int port, int speed, BYTE parity, BYTE rs485, int timeout, BYTE dtr) override {
        Record("serial " + std::to_string(port) + " " + std::to_string(speed) + " " + std::to_string(parity) + " " +
               std::to_string(rs485) + " " + std::to_string(timeout) + " " + std::to_string(dtr));
        return serialResult;
    }
    HRESULT GetModemState(BOOL* offHook) override { return *offHook = FALSE, S_OK; }
    HRESULT SetModemState(int dial, LPCSTR init, LPCSTR number, short tone) override {
        return Record("modem " + std::to_string(dial) + " " + init + " " + number + " " + std::to_string(tone)), S_OK;
    }

    HRESULT serialResult = S_OK;
    // Taken when the server is constructed, so the server has to be made on the test's own thread
    // for the comparison in Record to mean anything.
    std::thread::id testThread = std::this_thread::get_id();

private:
    // Null stands for an interface that is not a settings one. The same words serve as offered
    // names and in the "ask" lines, so a rename must reach the tests' tables as well.
    static const char* SettingsName(REFIID riid) {
        if (riid == IID_IOrdanixPlcSimulControl)
            return "sim";
        if (riid == IID_IEthernetSettings3)
            return "ether3";
        if (riid == IID_IEthernetSettings2)
            return "ether2";
        if (riid == IID_IEthernetSettings)
            return "ether1";
        if (riid == IID_IUsbSettings)
            return "usb";
        if (riid == IID_ISerialLineSettings)
            return "serial";
        return nullptr;
    }
    // Takes the lock because the push records from a worker thread, while the test reads the lines
    // through Log.
    void Record(const std::string& line) {
        std::lock_guard l(mutex_);
        log_.push_back(line);
        if (std::this_thread::get_id() != testThread)
            offThread_ = true;
    }
    std::vector<std::string> offered_;
    std::mutex mutex_;
    std::vector<std::string> log_;
    bool offThread_ = false;
};

// The parameter set, the modem flag and the ComPort value live outside the fixture, so SetUp
// brings them to a known state; the tests then change the live set through GetChannelParams.
class ChannelParams : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        dir = fs::temp_directory_path() / ("korvel-channel-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The value has to go before the defaults are set, because SetDefaultChannelParams takes
        // the port from it.
        SetComPort(nullptr);
        SetDefaultChannelParams();
        ModemConnectedFlag() = false;
    }
    void TearDown() override {
        SetComPort(nullptr);
        fs::remove_all(dir);
        CoUninitialize();
    }
    static void SetComPort(const char* value) {
        platform::Registry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Vask\\Korvel\\1.0", true));
        if (value)
            reg.WriteString("ComPort", value);
        else
            reg.DeleteValue("ComPort");
    }
    // A project file of the given header version with the text as its body.
    std::string File(const std::string& version, const std::string& body) {
        const std::string path = (dir / "p.plc").string();
        {
            KvOFStream out(path);
            out.BeginSection("project");
            out.WriteVersion("tARN", version.c_str());
            out.EndSection();
            out.Close();
        }
        // Appending in binary keeps the \r\n of the body as given. The unnamed stream closes at
        // the end of the statement, so the file is complete when its path is returned.
        std::ofstream(path, std::ios::binary | std::ios::app) << body;
        return path;
    }
    void Read(const std::string& path, bool group = false, bool lowerCase = false) {
        SectionFileTokenizer in;
        ASSERT_TRUE(in.Open(path.c_str()));
        // The header comes first because the version in it decides how speeds are read; the
        // letter-case mode is set after it and so bears on the section being tested.
        ASSERT_TRUE(in.CheckHeader("project"));
        in.GetTokenizer()->LowerCaseMode(lowerCase);
        ReadChannelParams(in, group);
    }
    // The push into a server offering the given interfaces.
    HRESULT Push(RecordingServer& server, int stationAddress = 7) {
        TCommContext ctx;
        // The context gets the server as IConnectedPlc, so the push must ask for the settings
        // interfaces through QueryInterface, and that is what fills the "ask" lines.
        ctx.AttachServer(static_cast<IConnectedPlc*>(&server));
        const HRESULT hr = SetChannelParams(ctx, 0, stationAddress);
        ctx.ReleaseServer();
        return hr;
    }

    fs::path dir;
};

TEST_F(ChannelParams, AWrittenSetReadsBackWholeTheModemStringsInTheirCase) {
    TChannelParams& p = GetChannelParams();
    p = {3, 11, 750, false, false, true, "PLC-Line.Local", 4000, true, true, 900, "AT&F E0 V1", "Tel 0042-X", false};
    // A copy, since p refers to the live set, which the defaults and the reads below overwrite.
    const TChannelParams written = p;
    const std::string path = (dir / "w.plc").string();
    {
        KvOFStream out(path);
        out.BeginSection("project");
        out.WriteVersion("tARN", "4.3.00");
        out.EndSection();
        WriteChannelParams(out);
        out.Close();
    }
    for (bool lowerCase : {false, true}) {
        SetDefaultChannelParams();
        ASSERT_NE(GetChannelParams(), written);
        Read(path, false, lowerCase);
        TChannelParams expected = written;
        // The address comes back in lower case in both tokenizer modes, whereas the modem strings
        // must keep their capitals even with LowerCaseMode on.
        expected.ipaddr = "plc-line.local";
        EXPECT_EQ(GetChannelParams(), expected) << "lower case " << lowerCase;
    }
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("[plcselection]"), std::string::npos);
    EXPECT_LT(text.find("chanel="), text.find("speed="));
    EXPECT_LT(text.find("modemphnum="), text.find("modemtonedial="));
    EXPECT_NE(text.find("modeminit=\"AT&F E0 V1\""), std::string::npos);
}

// Texts typed on the connection page may hold a quote or a line break: the file keeps every key on
// its own line, so the keys after such a text read back as written and none comes from the text.
TEST_F(ChannelParams, ATypedQuoteOrLineBreakLeavesTheOtherKeysWhole) {
    TChannelParams& p = GetChannelParams();
    // Written raw, the first modem text would close its own quotes, start a new line and set
    // korvelplc to 1; the korvelplc check below would show it.
    p = {3, 11, 750, false, false, true, "10.0.0.1", 4000, false, false, 900, "AT\"\r\nkorvelplc=1", "12\"3", false};
    const std::string path = (dir / "q.plc").string();
    {
        KvOFStream out(path);
        out.BeginSection("project");
        out.WriteVersion("tARN", "4.3.00");
        out.EndSection();
        WriteChannelParams(out);
        out.Close();
    }
    SetDefaultChannelParams();
    Read(path);
    TChannelParams expected = p;
    // The quote turns into an apostrophe, and CR and LF into one space each, so "\r\n" leaves two
    // spaces before korvelplc.
    expected.modeminit = "AT'  korvelplc=1";
    expected.modemphnum = "12'3";
    EXPECT_EQ(GetChannelParams().modeminit, expected.modeminit);
    EXPECT_EQ(GetChannelParams().modemphnum, expected.modemphnum);
    EXPECT_FALSE(GetChannelParams().korvelplc);
    EXPECT_EQ(GetChannelParams(), expected);
}

TEST_F(ChannelParams, OldFilesConvertTheirSpeedsAndOlderSectionsAreRead) {
    // Speed numbers in a 3.1.00 file are converted, so 4 becomes 7 and 2 becomes 4, while 4.0.00
    // keeps 4 as 4. The port column is zero-based: rows without a usable chanel expect 2, from
    // COM3:.
    struct Case {
        const char* version;
        const char* body;
        int speed;
        int port;
    } cases[] = {
        {"3.1.00", "[plcselection]\r\nspeed=4\r\n[/plcselection]\r\n", 7, 2},
        {"3.1.00", "[plcselection]\r\nspeed=2\r\n[/plcselection]\r\n", 4, 2},
        {"4.0.00", "[plcselection]\r\nspeed=4\r\n[/plcselection]\r\n", 4, 2},
        {"4.3.00", "[realplc]\r\nchanel=5\r\nspeed=12\r\n[/realplc]\r\n", 12, 5},
        // Neither section: the defaults, the port from the registry.
        {"4.3.00", "[other]\r\nchanel=5\r\n[/other]\r\n", 9, 2},
        // A malformed value leaves the default.
        {"4.3.00", "[plcselection]\r\nchanel=x\r\nspeed=8\r\n[/plcselection]\r\n", 8, 2},
    };
    SetComPort("COM3:");
    // Nothing here resets the set between rows, so they also prove that a read starts from the
    // defaults: speed 12 and port 5 of the [realplc] row must give way to 9 and 2 in the next.
    for (const Case& c : cases) {
        Read(File(c.version, c.body));
        EXPECT_EQ(GetChannelParams().speed, c.speed) << c.body;
        EXPECT_EQ(GetChannelParams().chanel, c.port) << c.body;
        EXPECT_EQ(GetChannelParams().tout, 500);
    }
    // The group options file's section.
    Read(File("4.3.00", "[plcselection]\r\nchanel=1\r\n[/plcselection]\r\n[serline]\r\nchanel=6\r\n[/serline]\r\n"),
         true);
    // With group set, [serline] wins over a [plcselection] in the same file: 6, not 1.
    EXPECT_EQ(GetChannelParams().chanel, 6);
}

TEST_F(ChannelParams, TheDefaultPortIsTheNumberAfterCom) {
    EXPECT_EQ(GetChannelParams().chanel, 0); // no value
    struct Case {
        // Zero-based: COM3: gives 2 and COM10 gives 9, so more than one digit is read and the
        // colon is optional. A bare COM or an empty value falls to 0, but COMx, with a letter
        // where the digits should be, gives -1.
        const char* value;
        int port;
    } cases[] = {{"COM3:", 2}, {"COM1", 0}, {"COM8:", 7}, {"COM10", 9}, {"COM", 0}, {"COMx", -1}, {"", 0}};
    for (const Case& c : cases) {
        SetComPort(c.value);
        SetDefaultChannelParams();
        EXPECT_EQ(GetChannelParams().chanel, c.port) << c.value;
    }
    const TChannelParams d = GetChannelParams();
    EXPECT_EQ(d.speed, 9);
    EXPECT_EQ(d.iptout, 1000);
    EXPECT_EQ(d.usbtout, 500);
    EXPECT_TRUE(d.modemtonedial);
}

TEST_F(ChannelParams, EachKindOfServerGetsItsSettingsFromAWorkerInTheProbeOrder) {
    // The push stops at the first interface the server grants, so later offers are not asked for:
    // {"usb", "serial"} ends at usb. A simulator gets no settings call and yields S_FALSE; a
    // server that grants nothing yields E_NOINTERFACE after all six questions.
    struct Case {
        std::vector<std::string> offered;
        HRESULT result;
        std::vector<std::string> log;
    } cases[] = {
        {{"sim", "ether3"}, S_FALSE, {"ask sim"}},
        {{"ether3", "ether2", "ether1"}, S_OK, {"ask sim", "ask ether3", "ether3 10.1.2.3 1500 1"}},
        {{"ether2", "ether1"}, S_OK, {"ask sim", "ask ether3", "ask ether2", "ether2 10.1.2.3 1500"}},
        {{"ether1"}, S_OK, {"ask sim", "ask ether3", "ask ether2", "ask ether1", "ether1 10.1.2.3"}},
        {{"usb", "serial"}, S_OK, {"ask sim", "ask ether3", "ask ether2", "ask ether1", "ask usb", "usb 7 1 20"}},
        {{"serial"},
         S_OK,
         {"ask sim", "ask ether3", "ask ether2", "ask ether1", "ask usb", "ask serial", "serial 2 4 1 0 20 1"}},
        {{}, E_NOINTERFACE, {"ask sim", "ask ether3", "ask ether2", "ask ether1", "ask usb", "ask serial"}},
    };
    for (const Case& c : cases) {
        TChannelParams& p = GetChannelParams();
        // Set again for each row because a push may store raised time-outs in the set. The serial
        // row then logs "serial 2 4 1 0 20 1": port 2, speed 4, default parity 1, rs485 off,
        // time-out 5 raised to 20, DTR on.
        p.ipaddr = "10.1.2.3";
        p.iptout = 1500;
        p.iptcptunnel = true;
        p.usbtout = 5;
        p.chanel = 2;
        p.speed = 4;
        p.rs485 = false;
        p.dtron = true;
        p.tout = 5;
        auto server = platform::MakeComObject<RecordingServer>(c.offered);
        EXPECT_EQ(Push(*server.Get()), c.result);
        EXPECT_EQ(server->Log(), c.log);
        EXPECT_TRUE(server->CalledOffTheTestThread());
        // rfind with start 0 tests for a prefix. "ask usb" and "ask serial" do not match, so a
        // server that was asked but got no settings counts as neither.
        const bool usb = c.log.back().rfind("usb", 0) == 0, serial = c.log.back().rfind("serial", 0) == 0;
        // The raised time-outs are stored so.
        EXPECT_EQ(p.usbtout, usb ? 20 : 5);
        EXPECT_EQ(p.tout, serial ? 20 : 5);
    }
}

TEST_F(ChannelParams, DiallingNeedsANumberAndSendsTheSetsStrings) {
    auto server = platform::MakeComObject<RecordingServer>(std::vector<std::string>{"serial"});
    TChannelParams& p = GetChannelParams();
    p.modeminit = "ATZ";
    // Called directly with the interface, so the log has no "ask" lines. Without a number the line
    // settings are still sent, and then the call fails before dialling.
    EXPECT_EQ(ApplySerialParams(server.Get()), E_INVALIDARG);
    EXPECT_EQ(server->Log(), (std::vector<std::string>{"serial 0 9 1 1 500 0"}));
    p.modemphnum = "555";
    p.modemtonedial = false;
    EXPECT_EQ(ApplySerialParams(server.Get()), S_OK);
    EXPECT_EQ(server->Log().back(), "modem 1 ATZ 555 0");
    // The line settings failing: nothing is dialled.
    server->serialResult = E_FAIL;
    EXPECT_EQ(ApplySerialParams(server.Get()), E_FAIL);
    // The log grows across the calls, so a newer serial line at its end shows that no modem line
    // followed the failure.
    EXPECT_EQ(server->Log().back(), "serial 0 9 1 1 500 0");
    EXPECT_EQ(ApplySerialParams(nullptr), E_POINTER);
}

} // namespace
