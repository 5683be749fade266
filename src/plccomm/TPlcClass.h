// The environment's one controller object: the channel and its server, the controller's modes, the
// project's controller section, program transfer and comparison, the debugger's program pointer and
// data access. It never touches a window itself: the user interface is reached through the callback
// slots below and through message boxes of the window layer.
#pragma once

#include "TQl380l2.h"
#include "debugger/TraceBuf.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KvOFStream;
class ICommClock;
class TPlcCommThread;
class SectionFileTokenizer;
struct ProgSpaceStr;
struct IConnectedPlcControl;
struct ISerialLineSettings;

// Operation error codes kept in TCommContext::ReplyCode after a controller operation.
namespace plcerr {
constexpr std::uint32_t Ok = 0, Communication = 1, HaltFailed = 2, RunFailed = 3, StepFailed = 4, TrapFailed = 5,
                        NotReceived = 6, NotTransmitted = 7, MemoFailed = 8, EepromFailed = 9, NotCorresponding = 10,
                        NoNextInstruction = 11, Aborted = 12, NoInterface = 13, OnlineChangesFailed = 14;
}

// What the online-changes sink computed for one download. Held by value, so every exit of a send frees it.
struct TOnlineChangesResult {
    static constexpr std::uint32_t NothingToSend = 0x1, HaltNeeded = 0x2;
    std::uint32_t Flags = 0;
    std::string Messages;              // empty: none
    std::vector<std::uint8_t> Changes; // empty: not generated
};

struct TSuspendThreadFuncStr {
    void (*Func)(bool suspend, void* data) = nullptr;
    void* Data = nullptr;
};

// Holds control of the channel's server for one operation (see the constructor); gives it back when
// the scope ends.
class KvPlcControlCommitment {
public:
    KvPlcControlCommitment(TCommContext& ctx, DWORD gitCookie);
    ~KvPlcControlCommitment();
    KvPlcControlCommitment(const KvPlcControlCommitment&) = delete;
    KvPlcControlCommitment& operator=(const KvPlcControlCommitment&) = delete;
    HRESULT Result() const { return hr_; }
    bool Ok() const { return hr_ >= 0; }
    IConnectedPlcControl* Control() const { return control_.Get(); }

private:
    platform::ComPtr<IConnectedPlcControl> control_;
    platform::ComPtr<IConnectedPlcControl> master_;
    HRESULT hr_ = E_NOINTERFACE;
    bool locked_ = false;
};

class TPlcClass : public TQl380l2 {
public:
    TPlcClass();
    ~TPlcClass() override;

    bool ValidateSystemConnection(const std::string& systemName, TCommContext& ctx) override;

    // Members (initial values as constructed).
    std::int32_t SystemType = 0;
    std::int32_t ServerKind = 1;
    std::int32_t ChannelBeforeDumb = -1;
    bool RequestOnlineChanges = false;
    std::uint32_t ProjectMapCRC = 0;
    std::uint32_t TrapBufferLength = 224;
    bool ProgramPointerPending = false;
    std::int32_t BreakCodePos = 0;
    std::int32_t ProgramPointer = 0;
    bool UpdatingProgram = false;
    std::string Password; // at most 8 characters
    // Read by the communication thread (the loop hooks' flags) while a connection is being made here.
    std::atomic<bool> ProgramVerified{false};
    // The next single step starts at the beginning of the program (set by a build that made an image).
    bool StepFromProgramStart = false;
    std::int32_t Mode = 0;
    std::int32_t RestartType = 0;
    bool AskRestart = true;
    std::uint32_t RunFlags = 1;
    std::uint32_t HaltFlags = 1;
    bool HaltedByRequest = false;
    std::int32_t Channel = -1;
    std::int32_t TrapAddress = -1;
    DWORD GitCookie = 0;

    // The stored password. Nothing is stored unless the user asked to keep the password (KeepPassword).
    // Then it goes into the project file in its coded form when the user asked for that
    // (ModesStage.StorePasswordInProject), else into the user's own registry hive (a file only that user
    // reads and writes) under PasswordStoreKey, the caller's name of the project. A save without
    // KeepPassword removes the hive's copy. The project file is still read in its coded form, and
    // reading a kept password sets KeepPassword.
    std::string PasswordStoreKey;
    bool KeepPassword = false;

    // Callback slots; an empty slot is skipped.
    std::function<HRESULT(TCommContext&, int channel)> OnSetChannelParams;
    std::function<void(bool trapLaid)> OnTrapModeChanged;
    std::function<void(std::uint16_t mask, bool enable)> OnStateFlagsChanged;
    std::function<void(int)> OnRunStarted;
    std::function<void(const std::string& file, int line)> OnStepDone;
    std::function<void(bool& proceed)> OnBeforeStep;
    std::function<void(int channel)> OnChannelChanged;
    // The modem line: dial through the serial server's modem interface; before dialling (true) or
    // hanging up (false); the line's state afterwards (true: off hook).
    std::function<HRESULT(ISerialLineSettings* modem)> OnDialModem;
    std::function<void(bool dialing)> OnModemDialing;
    std::function<void(bool offHook)> OnModemStateChanged;
    // Returns the new password, or false for cancel.
    std::function<bool(std::string& password)> OnAskPassword;
    std::function<void(bool& compiled)> OnIsProgramCompiled;
    std::function<void(std::int32_t address, bool& ok)> OnTrapStarted;
    std::function<void(bool& ok)> OnTrapEnded;
    std::function<void(TCommContext&, std::uint32_t address, bool& ok)> OnProgramPointerSet;
    std::function<void(HWND owner, bool forced)> OnAskRestartKind;
    std::function<void(TCommContext&, bool& laid)> OnLayBreakpoints;
    std::function<void(TCommContext&)> OnRemoveBreakpoints;
    std::function<void(bool option, bool connectedAndSupported, bool force)> OnRequestOnlineChangesChanged;
    // The online-changes sink's computation (the application object's; faked in tests until it lands);
    // its presence enables online changes. Arguments: the controller's current CRC, the room for
    // changes, the image and its tables image.
    std::function<void(std::uint32_t crc, std::uint32_t room, ProgSpaceStr& image, const std::uint8_t* tables,
                       TOnlineChangesResult& out)>
        OnComputeChanges;
    std::function<void(bool ok, std::uint32_t crc, bool& valid)> OnChangesDone;
    std::function<void(const std::string& messages)> OnOnlineChangesMessages;
    // The map CRC the project's program would leave in the controller (filled by the extension
    // interfaces): the image, its tables image (null: none), out the CRC.
    std::function<void(ProgSpaceStr& image, const std::uint8_t* tables, std::uint32_t& crc)> OnGetMapCRC;
    // The USI module names of the last build, newline-separated (the compiler's list).
    std::string UsiModules;
    // The central-unit type of the project (the application object's GetCpm); false when unknown.
    std::function<bool(int& type)> OnGetProjectCpu;
    // The compiled program image, or null when there is none; when not set, the compile results' image
    // (a received program is then stored there too).
    std::function<ProgSpaceStr*()> OnGetCompiledImage;
    // The memo tables the linker built for the program (the compile results' when not set); empty: none.
    std::function<std::span<const std::uint8_t>()> OnGetMemoTables;
    std::span<const std::uint8_t> MemoTables() const;

    // Suspend registry (process-wide).
    static int RegisterSuspendThreadFunc(const TSuspendThreadFuncStr& record);
    static void UnregisterSuspendThreadFunc(void (*func)(bool, void*));
    // Removes the record of func with that user data (several objects may share one function).
    static void UnregisterSuspendThreadFunc(void (*func)(bool, void*), void* data);
    static void Suspend();
    static void Resume();

    // Channels and connection.
    std::int32_t ConnectPort(int address, int channel, int serverKind, int cpuType);
    bool OpenPort(TCommContext& ctx, int cpuType, bool& closeChannel);
    bool ConnectServer(TCommContext& ctx, const CLSID& clsid);
    void ClosePort(TCommContext& ctx);
    void OnInit(TCommContext& ctx);
    int RequestSemaphore(TCommContext& ctx, int timeout);
    bool ReleaseSemaphore(TCommContext& ctx);
    bool CancelRequestSemaphore(TCommContext& ctx);
    bool GetDumbPlc() const { return Channel == -1; }
    void SetDumbPlc(bool offline);
    void SetPlcSelectionBeforeDumb(int channel);
    // Dials or hangs up the serial line's modem (offline first): dials through OnDialModem when the
    // line is on hook, else hangs up. offHook becomes the new state when that succeeded. False, after
    // message 5627, when the serial server cannot be created, locked or unlocked.
    bool ChangeModemState(bool& offHook);
    void SetCommunicationLostFlg();
    bool CheckPlcPassword(const std::string& password, TCommContext& ctx);
    bool ClearPlcPassword(TCommContext& ctx);
    void SetPlcPassword(const std::string& text) { Password = text.substr(0, 8); }
    // The stored form of Password, scrambled with the user's key (PasswordKey).
    std::string CodePassword() const;
    // The password of a stored form: this user's, or the older forms of this machine and of
    // kSharedPasswordKey; empty when no key gives its check sum.
    static std::string DecodePassword(const std::string& text);
    static std::string CodePassword(const std::string& password, std::uint32_t key);
    static std::string DecodePassword(const std::string& text, std::uint32_t key);
    // The key of the old stored form, and the fallback of a machine without an identifier.
    static constexpr std::uint32_t kSharedPasswordKey = 0x4B6F7276;
    // The key derived from a machine identifier file (hexadecimal digits, "/etc/machine-id"), or
    // kSharedPasswordKey when it cannot be read or holds none.
    static std::uint32_t MachinePasswordKey(const char* machineIdFile);
    // The key of the form before the per-user key: /etc/machine-id, else /var/lib/dbus/machine-id, else
    // kSharedPasswordKey. Still read, never written.
    static std::uint32_t MachinePasswordKey();
    // The user's random key in the key file, made (0600, in a 0700 folder) on first use; false when the
    // file cannot be made or read, or is not this user's alone.
    static bool UserPasswordKey(const std::string& keyFile, std::uint32_t& key);
    // "password.key" beside the user's registry hive.
    static std::string UserPasswordKeyFile();
    // The key passwords are stored with: the user's key, else one of this process alone.
    static std::uint32_t PasswordKey();
    // The data-box size the simulated controller is made with at the next connection.
    std::int32_t GetDataboxSize() const { return ConnectStage.DataboxSize; }
    void SetDataboxSize(std::int32_t size) { ConnectStage.DataboxSize = size; }
    // Whether a server is held for the channel (the communication thread's server).
    bool ServerConnected() const { return ServerHeld; }
    // A context holding the connected server (for operations of the user interface).
    bool AttachServer(TCommContext& ctx) const;

    // Modes and state.
    bool setMode(int mode, int argument, TCommContext& ctx);
    bool BasicSetMode(int mode, int argument, TCommContext& ctx);
    bool ready(int mode, TCommContext& ctx);
    bool run(TCommContext& ctx);
    bool halt(TCommContext& ctx);
    bool step(TCommContext& ctx);
    bool progEeprom(TCommContext& ctx);
    bool trapInit(std::int32_t address, TCommContext& ctx);
    bool trapEnd(int mode, TCommContext& ctx);
    int getMode(TCommContext& ctx);
    int getMode() const;
    int GetCurrentSimplifiedMode() const;
    int GetType() const;
    int OperandOffset(const char* letter) const;
    bool GetProgramCRCEquals() const;
    bool GetNotepadCRCEquals() const;
    // ProjectMapCRC := 0; with compute, a compiled image and OnGetMapCRC, the CRC that slot gives.
    void UpdatePCNotepadCRC(bool compute);
    bool OnlineChangesEnabled() const;
    void SetRequestOnlineChanges(bool v);
    bool PerformRequestOnlineChangesChanged(bool force);
    KvOFStream& write(KvOFStream& out);
    bool read(SectionFileTokenizer& in);

    // Program transfer and comparison.
    bool transmiteProg(TCommContext& ctx);
    bool receiveProg(TCommContext& ctx);
    bool updateProg(TCommContext& ctx);
    bool compareProgs();
    std::int32_t functionProgramComparison(std::uint32_t& compilerVersion, TCommContext& ctx);
    static int GetErrorMsgIDS(std::uint32_t code);
    void putErrorMsg(std::uint32_t code);
    void commError(TCommContext& ctx);

    // Debugger and data.
    void SetProgPtr(std::int32_t position);
    std::int32_t GetProgPtr();
    bool setProgPtr(std::int32_t position, TCommContext& ctx);
    // The first step of a communication pass: sends a pending program pointer.
    void SendPendingProgramPointer(TCommContext& ctx);
    // The debugger's commands over the trace table of the build: step over a line (and over a macro
    // call), trace into a macro, go until the end of the macro. Each takes the channel with its own
    // request context; true when the program pointer moved.
    bool DoStep();
    bool DoTrace();
    bool DoGoUntilMacroEnd();
    bool DoStepInit(TCommContext& ctx);
    bool DoStepPerform(TCommContext& ctx);
    void DoStepPost(TCommContext& ctx);
    bool DoThruMacro();
    // How long a step waits for the controller to hold the program again.
    int StepHoldTimeoutMs = 3000;
    // What the last debugger command left in its context (operation error, plcerr).
    std::uint32_t LastStepReply = 0;
    bool getData(char area, std::uint32_t address, int length, std::uint8_t* buffer, TCommContext& ctx);
    bool setData(char area, std::uint32_t address, int length, const std::uint8_t* buffer, TCommContext& ctx);
    bool getCtxData(const tabuol& selection, tbreakbuf& out, TCommContext& ctx);
    // The trace of a relay view: n steps from code position x (relative) decoded into out; true when
    // it holds at least one entry. Offline the trace is marked absent.
    bool getTrace(std::int32_t x, std::uint32_t n, TCommContext& ctx, ::TraceBuf& out);
    // The trace the plain trace path kept when the controller stopped at the trap (none when it did not
    // since the last take); the main window lists it.
    std::unique_ptr<::TraceBuf> TakeLastTraceBuf();
    // The break buffer the relay path kept when the controller stopped at the trap: its bytes go to
    // bytes and reader reads the trap's break from them. False when none was kept since the last take.
    // Only between a pass and the next (the communication thread waits for the pass's handler).
    bool TakeLastRelayBreak(std::vector<std::uint8_t>& bytes, ::RlyBreakBuf& reader);
    bool getStdData(const tabuol& selection, std::uint8_t* buffer, int length, TCommContext& ctx);
    int SetTraceReq(tsrbp* list, int& count, std::uint16_t position) const;
    bool getTable(std::uint32_t address, std::uint32_t& start, std::uint32_t& length);
    // Writes value bytes (or the bits of bitMask) at the address of area; tables are rewritten whole
    // with their check value.
    bool setValue(char area, std::uint32_t address, std::uint8_t bitMask, const std::uint8_t* value, int size,
                  bool toggle, TCommContext& ctx);

    // The monitor text of a channel kind once connected.
    static const char* ChannelText(int channel);
    static char CpuLetter(int type);

    // The communication thread's handler: sends a pending program pointer and runs the registry's pass;
    // message is what the thread posts (33843, or 0 when the pass did not run).
    void OnCommunication(UINT& message, TCommContext& ctx);
    TPlcCommThread* GetCommThread() const { return ConnectStage.CommThread.get(); }
    // OnGetCompiledImage's image, else the linked program of the compile results (null: none).
    ProgSpaceStr* CompiledImage() const;
    // The debugger's exchange of an online pass, and what the offline step tells the relay view.
    void DebugExchange(TCommContext& ctx);
    void OfflineDebugStep();
    // The clock the next object's communication thread measures its period with (tests; null: the
    // system's).
    static inline ICommClock* CommClock = nullptr;

    // The last state word of the communication pass; -1 none (the communication thread sets it).
    std::atomic<std::int32_t> PassStateWord{-1};

protected:
    bool DoTransmiteProg(TCommContext& ctx, const KvOnlineChangesData* online);
    bool DoRunOnlineChanges(TCommContext& ctx);
    // Receives the controller's program into image (header in memory order) with its tables image
    // attached where the controller keeps one.
    bool ReceiveInto(ProgSpaceStr& image, std::uint32_t& length, TCommContext& ctx);
    void Disconnect(TCommContext& ctx);
    bool ConnectTheServer(TCommContext& ctx, bool& closeChannel);
    bool CheckPlcPassword(const std::string& password, TCommContext& ctx, int asksLeft);
    bool StepCommand(bool overMacros);
    bool ArmStep(std::int32_t from, TCommContext& ctx);
    bool WaitForHold(std::uint32_t notAt, TCommContext& ctx);
    // False, with Status 255 and ReplyCode 5621, when the image was built for another central unit.
    bool CheckCpuType(const ProgSpaceStr& image, TCommContext& ctx);
    // A question or error box of this object, with the question guard and ActivityCounter -1.
    int Ask(HWND owner, const std::string& text, UINT type, const std::string& caption = "Korvel");
    void Log(const char* text, bool error = false, std::uint8_t tag = 0);

    bool ServerHeld = false;

private:
    // Owned by the modes and the project section (TPlcClassModes.cpp).
    struct TModesStage {
        bool StorePasswordInProject = false;
    } ModesStage;

    // Owned by the debugger's exchange (TPlcClassExchange.cpp): the break buffer of the last trap the
    // relay path caught (bytes as received, the record's index), and the trace of the last trap of the
    // plain trace path.
    struct TExchangeStage {
        std::vector<std::uint8_t> LastBreakBuffer;
        int LastBreakSlot = -1;
        std::unique_ptr<::TraceBuf> LastTraceBuf;
        std::mutex LastTraceLock; // the pass stores, the user-interface thread takes
    } ExchangeStage;

    // Owned by the debugger's program pointer (TPlcClassDebug.cpp): the pointer the next pass sends.
    struct TDebugStage {
        std::int32_t PendingProgramPointer = -1;
        std::mutex ProgramPointerLock;
    } DebugStage;

    // Owned by construction, channels and connection (TPlcClassConnect.cpp). The communication thread
    // comes last, so it is the first member to go.
    struct TConnectStage {
        bool ProgramsMatchShown = false;
        std::int32_t DataboxSize = 0;
        int InitAttempts = 3; // Ethernet initialisations while they time out
        CLSID CurrentClass{};
        CLSCTX LastContext = 0x1;
        platform::ComPtr<IUnknown> HeldClassObject;
        std::unique_ptr<TPlcCommThread> CommThread;
    } ConnectStage;
};

// The controller object whose communication thread the loop hooks report on (the one object; the
// newest while tests create several). Clearing names the object, so an older one cannot clear a newer.
void RegisterCommLoopController(TPlcClass* plc, TPlcClass* clearing = nullptr);
TPlcClass* GetCommLoopController();

// Called when the environment closes its controller port while a server is connected, before the
// port goes: the communication services tell their shutdown sinks (null: nobody to tell).
void SetServerShutdownNotice(void (*notice)());

// While set, every readiness check of a controller object fails (a question of it is open).
bool GetPlcQuestionGuard();
