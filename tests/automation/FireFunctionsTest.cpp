// The fire functions: each rule of combining answers, the walk's order when sinks come and go during
// it, what the sinks are passed, and the translators' start question.
#include "AppFixture.h"
#include "EventSinks.h"
#include "automation/KvConnectionPoints.h"
#include "automation/KvFireFunctions.h"
#include "automation/KvMsgCatcher.h"
#include "platform/com/HResult.h"
#include "plccomm/TCommContext.h"

#include <functional>

namespace {

// One sink for every point with a fire function, plus points 3 and 10. Calls go to a shared log as
// "name:method"; an answer of kNoWrite leaves the answer cell alone.
constexpr VARIANT_BOOL kNoWrite = 99;

// One object implements the interfaces of eight points, so a test can connect the same sink to
// several of them and read the calls in one list. The log is held by reference and must outlive
// the last call made to the sink.
class RecordingSink final
    : public platform::ComObject<ITarnFilesEvents, ITarnProjectEvents, ITarnTextEditorEvents, ITarnCpmEvents,
                                 IKorvelCommStateEvent, IKorvelPlcOnlineChangesEvent, IIECGraphicEditorEvents,
                                 ITarnMessagesEvents> {
public:
    RecordingSink(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}

    // Starts as kNoWrite, so a new sink leaves the fire function's own starting value standing
    // until a test gives it an answer. Zero answers no; 1 and -1 both answer yes.
    VARIANT_BOOL answer = kNoWrite;
    HRESULT result = S_OK;               // what every call returns
    std::function<void()> during;        // run inside each call
    std::string lastText;                // the last text argument
    ULONG lastLine = 0;
    // A copy of the record, so a test can read it after the fire function has returned and its own
    // record is gone.
    tagKvBasicPlcInfo lastInfo{};

    // The name is copied before the answer is logged. Assigning a null pointer to a std::string is
    // undefined, so a text must arrive non-null even when it is empty.
    HRESULT OnFileAction(LPCSTR name, EnumFileActions, VARIANT_BOOL* done) override {
        lastText = name;
        return Answer("OnFileAction", done);
    }
    HRESULT OnGroupChanged(LPCSTR name) override {
        lastText = name;
        return Log("OnGroupChanged");
    }
    HRESULT OnOpenControler(LPCSTR, ULONG) override { return Log("OnOpenControler"); }
    HRESULT OnNewControler(LPCSTR) override { return Log("OnNewControler"); }
    HRESULT OnCanRemoveControler(LPCSTR, VARIANT_BOOL* can) override { return Answer("OnCanRemoveControler", can); }
    HRESULT OnRemoveControler(LPCSTR) override { return Log("OnRemoveControler"); }
    HRESULT OnCanCloseControler(VARIANT_BOOL* can) override { return Answer("OnCanCloseControler", can); }
    HRESULT OnCloseControler() override { return Log("OnCloseControler"); }
    HRESULT OnSaveControler(ULONG) override { return Log("OnSaveControler"); }
    HRESULT OnFileListChanged() override { return Log("OnFileListChanged"); }
    HRESULT OnLoadProject(ULONG) override { return Log("OnLoadProject"); }
    HRESULT OnSaveProject(ULONG) override { return Log("OnSaveProject"); }
    HRESULT OnProjectOpened(tagEnumCpmType) override { return Log("OnProjectOpened"); }
    HRESULT OnProject_StartOfClosingProject() override { return Log("OnStartOfClosing"); }
    HRESULT OnProject_EndOfClosingProject() override { return Log("OnEndOfClosing"); }

    HRESULT OnCurrentTextEditorChanged(ULONG, VARIANT_BOOL) override { return Log("OnCurrentTextEditorChanged"); }
    HRESULT OnTextEditorContentModified(ULONG) override { return Log("OnTextEditorContentModified"); }
    HRESULT OnTextEditorIECAssistant(ULONG) override { return Log("OnTextEditorIECAssistant"); }
    HRESULT OnTextEditorIECManager(ULONG) override { return Log("OnTextEditorIECManager"); }
    HRESULT OnTextEditorIECVariableSelection(LPCSTR, ULONG, ULONG) override { return Log("OnIECVariableSelection"); }
    // Both texts go into one string with a bar between them, so one comparison shows that neither
    // was lost or swapped: an empty name with the file /p/main.kas is kept as "|/p/main.kas".
    HRESULT OnTextEditorFileIECVariableSelection(LPCSTR name, LPCSTR file, ULONG line, ULONG, ULONG) override {
        lastText = std::string(name) + "|" + file;
        lastLine = line;
        return Log("OnFileIECVariableSelection");
    }
    HRESULT OnTextEditorFileVariableInsert(LPCSTR, ULONG) override { return Log("OnFileVariableInsert"); }
    HRESULT OnTextEditorCommandRequest(ULONG, ULONG) override { return Log("OnTextEditorCommandRequest"); }

    HRESULT OnCanChangeCpm(tagEnumVaskSystem, tagEnumCpmType, LONG, VARIANT_BOOL* can) override {
        return Answer("OnCanChangeCpm", can);
    }
    HRESULT OnCpmChanged(tagEnumVaskSystem, tagEnumCpmType, LONG) override { return Log("OnCpmChanged"); }
    HRESULT OnMemoTablesEnabled(VARIANT_BOOL* enabled) override { return Answer("OnMemoTablesEnabled", enabled); }

    // The record is read without a null check, so the caller has to pass one even when it reports
    // that communication is off.
    HRESULT OnCommunOnOff(VARIANT_BOOL, const tagKvBasicPlcInfo* info) override {
        lastInfo = *info;
        return Log("OnCommunOnOff");
    }
    HRESULT OnCommunChanged(VARIANT_BOOL, const tagKvBasicPlcInfo* info) override {
        lastInfo = *info;
        return Log("OnCommunChanged");
    }
    HRESULT OnCommunTry() override { return Log("OnCommunTry"); }

    // Sets a bit instead of assigning the value. The caller's earlier content would stay visible
    // in the result, which lets a test prove that the cell was cleared before the sinks were
    // called.
    HRESULT OnComputeOnlineChanges(ULONG, ULONG, ULONG, ULONG, ULONG* flags, LPSTR*, LONG*, unsigned char**) override {
        *flags |= 4;
        return Log("OnComputeOnlineChanges");
    }
    HRESULT OnOnlineChangesDone(VARIANT_BOOL, ULONG, VARIANT_BOOL* valid) override {
        return Answer("OnOnlineChangesDone", valid);
    }
    // Adds instead of assigning, for the same reason: the sum shows what the cell held when the
    // call arrived.
    HRESULT OnGetCurrentMapCRC(ULONG, ULONG, ULONG* crc) override {
        *crc += 1;
        return Log("OnGetCurrentMapCRC");
    }

    // The five methods of this interface share one log text, since the tests just check that none
    // of them leaves an entry.
    HRESULT OnSetIECGraphicEditorMessages(ULONG, ULONG, ULONG) override { return Log("IEC graphic"); }
    HRESULT OnCurrentIECGraphicEditorChanged(ULONG, VARIANT_BOOL) override { return Log("IEC graphic"); }
    HRESULT OnGetEditorPOUDescription(ULONG, LPSTR*, tagEnumParamType*, LPSTR*, int*, tagIECVarDescr**) override {
        return Log("IEC graphic");
    }
    HRESULT OnGetPOUDescription(LPCSTR, tagEnumParamType*, VARIANT_BOOL*, LPSTR*, int*, tagIECVarDescr**) override {
        return Log("IEC graphic");
    }
    HRESULT OnGetAvailablePOUs(LPCSTR, ULONG*) override { return Log("IEC graphic"); }
    HRESULT OnMessageSelected(int, int, VARIANT_BOOL*) override { return Log("OnMessageSelected"); }

    // AddRef and Release each return the count after their own step, so the pair leaves the count
    // as it was and returns it.
    ULONG Refs() {
        AddRef();
        return Release();
    }

private:
    // The entry is written before the hook runs. When the hook changes the connections, calls that
    // follow from the change are therefore logged after this one. The result is read last, so a
    // hook may still alter it.
    HRESULT Log(const char* method) {
        log_.push_back(name_ + ":" + method);
        if (during)
            during();
        return result;
    }
    // The cell is written before the call is logged and whatever the result is, with one
    // exception: RPC_E_DISCONNECTED leaves it untouched, as a call into a process that has gone
    // brings nothing back. A sink that returns E_FAIL would still deliver its answer.
    HRESULT Answer(const char* method, VARIANT_BOOL* cell) {
        if (answer != kNoWrite && result != RPC_E_DISCONNECTED)
            *cell = answer;
        return Log(method);
    }

    std::string name_;
    std::vector<std::string>& log_;
};

class FireTest : public AppTest {
protected:
    // Connects one identity to each point and keeps each cookie under the pair of name and point.
    // Two sinks of one test need different names on the same point, or the second cookie replaces
    // the first. The order of these calls is the order the tests expect in the log.
    platform::ComPtr<RecordingSink> Sink(const std::string& name, std::initializer_list<int> points) {
        auto sink = platform::MakeComObject<RecordingSink>(name, log);
        for (int p : points) {
            ULONG cookie = 0;
            EXPECT_EQ(GetSinkListPoint(p)->Advise(sink->Identity(), &cookie), S_OK);
            cookies[{name, p}] = cookie;
        }
        return sink;
    }
    // at() throws for a pair that was never connected, so a misspelt name fails the test instead
    // of passing a zero cookie to the point.
    void Unadvise(const std::string& name, int point) {
        EXPECT_EQ(GetSinkListPoint(point)->Unadvise(cookies.at({name, point})), S_OK);
    }

    std::vector<std::string> log;
    std::map<std::pair<std::string, int>, ULONG> cookies;
};

// With nobody connected, what comes back is the value each rule starts from: true for a question
// that can be vetoed, false for a question that someone has to claim, 0 for the end of a build.
TEST_F(FireTest, WithoutSinksEachRuleGivesItsStartingValue) {
    EXPECT_FALSE(FireFileAction("a.kas", faOpen));
    EXPECT_TRUE(FireCanCloseControler());
    EXPECT_TRUE(FireCanRemoveControler("p.kpr"));
    EXPECT_TRUE(FireCanChangeCpm(tagEnumVaskSystem{}, tagEnumCpmType{}, 64));
    EXPECT_FALSE(FireMemoTablesEnabled());
    EXPECT_TRUE(FireStartCompiling());
    EXPECT_EQ(FireEndCompiling(), 0);
    // Here the starting value is the caller's own flag. Both values are tried because one alone
    // could not be told from a fixed result.
    for (bool flag : {false, true}) {
        bool valid = flag;
        EXPECT_EQ(FireOnlineChangesDone(true, 7, valid), flag);
        EXPECT_EQ(valid, flag);
    }
    // Filled with 0xFF so that the zeros checked below can only come from the fire functions
    // clearing the cells.
    ULONG flags = 0xFF, crc = 0xFF;
    FireComputeOnlineChanges(1, 2, 3, 4, &flags, nullptr, nullptr, nullptr);
    FireGetCurrentMapCRC(3, 4, &crc);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(crc, 0u);
}

// A veto does not stop the walk: b is asked although a has already said no. As b writes nothing,
// the test also shows that a silent sink does not turn the earlier no back into a yes.
TEST_F(FireTest, AVetoAsksEverySinkAndAnyFalseWins) {
    const auto first = Sink("a", {kPointProject});
    const auto second = Sink("b", {kPointProject});
    first->answer = 0; // the second writes nothing
    EXPECT_FALSE(FireCanCloseControler());
    EXPECT_EQ(log, (std::vector<std::string>{"a:OnCanCloseControler", "b:OnCanCloseControler"}));

    // -1 (the interfaces' true) reads as true.
    first->answer = -1;
    second->answer = -1;
    // A comparison with 1 would read -1 as a no, so the answers have to be tested against zero.
    EXPECT_TRUE(FireCanRemoveControler("p.kpr"));
}

// Here the first yes ends the walk, unlike a veto. a is silent, b answers 1, and c must not appear
// in the log, since the action would otherwise be carried out twice.
TEST_F(FireTest, TheFirstSinkThatCarriesAFileActionOutEndsTheWalk) {
    const auto a = Sink("a", {kPointFiles});
    const auto b = Sink("b", {kPointFiles});
    const auto c = Sink("c", {kPointFiles});
    b->answer = 1;
    EXPECT_TRUE(FireFileAction("", faOpen));
    EXPECT_EQ(log, (std::vector<std::string>{"a:OnFileAction", "b:OnFileAction"}));
    EXPECT_EQ(a->lastText, ""); // an empty name arrives as a text

    // Now a and b are silent and c answers, so the walk has to pass two sinks without an answer to
    // reach the third: three entries.
    log.clear();
    b->answer = kNoWrite;
    c->answer = 1;
    EXPECT_TRUE(FireMemoTablesEnabled() == false); // no sink on point 8
    EXPECT_TRUE(FireFileAction("x.kas", faOpen));
    EXPECT_EQ(log.size(), 3u);
}

// The object also implements the project, text editor and communication interfaces. A fire
// function that walked one of these two points by mistake could therefore reach it and leave an
// entry.
TEST_F(FireTest, SinksOfPointsWithoutFireFunctionsAreNeverCalled) {
    const auto sink = Sink("a", {kPointIECGraphicEditor, kPointMessages});
    FireTextEditorIECAssistant(1);
    FireGroupChanged("g");
    FireCommunTry();
    EXPECT_TRUE(log.empty());
}

TEST_F(FireTest, ArgumentsReachTheSinksUnchanged) {
    const auto sink = Sink("a", {kPointTextEditor, kPointCommState, kPointOnlineChanges});
    // The line number -5 travels as a large unsigned value and reads as -5 again after the cast
    // back, provided nothing on the way has clipped or checked it.
    FireTextEditorFileIECVariableSelection("", "/p/main.kas", static_cast<ULONG>(-5), 0x30, 35434);
    EXPECT_EQ(sink->lastText, "|/p/main.kas");
    EXPECT_EQ(static_cast<int>(sink->lastLine), -5);

    // Off: all zeros whatever the controller object holds, and the state recorded.
    KvAppEnvironment env = GetKvAppEnvironment();
    // The controller object is given nonzero content, so the zeros expected for the off state
    // cannot come from an empty controller.
    env.currentPlc = [] { return KvBasicPlcState{5, 'M', 0, true, true, true, true, "IDENTIFICATION-TEXT-X"}; };
    SetKvAppEnvironment(env);
    // The pattern 0x55 makes sure that zeros found afterwards were delivered by the call and were
    // not there before.
    std::memset(&sink->lastInfo, 0x55, sizeof sink->lastInfo);
    FireCommunOnOff(false);
    const tagKvBasicPlcInfo zero{};
    EXPECT_EQ(std::memcmp(&sink->lastInfo, &zero, sizeof zero), 0);
    EXPECT_FALSE(IsCommunicationOn());

    // With communication on, the same controller content does reach the sink: address 5, the
    // letter M, and true for the simulation passed as 1.
    FireCommunChanged(true);
    EXPECT_TRUE(IsCommunicationOn());
    EXPECT_EQ(sink->lastInfo.bAdrPlc, 5);
    EXPECT_EQ(sink->lastInfo.cCpmChar, 'M');
    EXPECT_EQ(sink->lastInfo.vbIsSimulated, 1);
    // The controller's text has 21 characters and the field 17 bytes, so 16 characters and the
    // closing zero fit, and the text is cut after the T.
    EXPECT_STREQ(sink->lastInfo.sIdString, "IDENTIFICATION-T"); // 16 characters at most
    // The state is on at this point, so the check that follows shows that announcing an attempt
    // switches it off.
    FireCommunTry();
    EXPECT_FALSE(IsCommunicationOn());

    // Out-values emptied, then written by the sink.
    ULONG flags = 1, crc = 9;
    // The sink sets bit 4 in flags and adds 1 to crc. Cleared first, they give 4 and 1; left at 1
    // and 9, they would give 5 and 10.
    FireComputeOnlineChanges(1, 2, 3, 4, &flags, nullptr, nullptr, nullptr);
    FireGetCurrentMapCRC(3, 4, &crc);
    EXPECT_EQ(flags, 4u);
    EXPECT_EQ(crc, 1u);
    // The sink's no must show both in the returned value and in the caller's variable, which
    // starts as true.
    sink->answer = 0;
    bool valid = true;
    EXPECT_FALSE(FireOnlineChangesDone(true, 1, valid));
    EXPECT_FALSE(valid);
}

// The node is looked up in the manager's list; when it is there, its id 0x77 becomes the focused
// one.
TEST_F(FireTest, ClosingTheProjectFocusesItsAddressNodeFirst) {
    manager.nodes.push_back({0x77, "PlcAdr", 0});
    const auto sink = Sink("a", {kPointProject});
    FireCloseControler();
    EXPECT_EQ(manager.focused, 0x77u);
    EXPECT_EQ(log, std::vector<std::string>{"a:OnCloseControler"});

    // Without the node the sinks are still told.
    manager.nodes.clear();
    // Reset so that the 0x77 of the first close is not mistaken for a new focus.
    manager.focused = 0;
    FireCloseControler();
    EXPECT_EQ(manager.focused, 0u);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(FireTest, ASinkLeavingDuringAFireSkipsNobody) {
    const auto a = Sink("a", {kPointProject});
    const auto b = Sink("b", {kPointProject});
    const auto c = Sink("c", {kPointProject});
    // a leaves inside its own call: b and c are still called, each once.
    a->during = [&] { Unadvise("a", kPointProject); };
    // Once a has gone, b stands first and c second. A walk that simply went on to the second place
    // would call c and miss b.
    FireFileListChanged();
    EXPECT_EQ(log, (std::vector<std::string>{"a:OnFileListChanged", "b:OnFileListChanged", "c:OnFileListChanged"}));
    a->during = nullptr;

    // b unadvises c before c's turn, and a newcomer connected during the walk is still called.
    log.clear();
    // Declared outside the hook so that the test keeps its own reference to the newcomer after the
    // hook has returned.
    platform::ComPtr<RecordingSink> late;
    b->during = [&] {
        Unadvise("c", kPointProject);
        late = Sink("d", {kPointProject});
        b->during = nullptr;
    };
    // The walk starts with b and c connected. b's call removes c and adds d, so a walk over a list
    // copied at the start would call c and miss d.
    FireFileListChanged();
    EXPECT_EQ(log, (std::vector<std::string>{"b:OnFileListChanged", "d:OnFileListChanged"}));
}

// The sink disconnects itself and then reads its count, when the point's own reference is no
// longer counted on. Without a reference held by the walk just the test's one would remain, and a
// sink without other owners would be destroyed inside its own call.
TEST_F(FireTest, TheSinkBeingCalledIsHeldByAReference) {
    ULONG during = 0;
    {
        const auto a = Sink("a", {kPointProject});
        a->during = [&] {
            Unadvise("a", kPointProject);
            during = a->Refs();
        };
        FireFileListChanged();
    }
    EXPECT_GE(during, 2u); // the test's and the walk's
}

// The dead sink is set to answer no, but its result keeps that from being written. The veto
// therefore stays at true and the file action at false. Two sinks in two walks make four entries,
// so the live one is still asked after the dead one.
TEST_F(FireTest, ASinkWhoseProcessHasGoneGivesNoAnswer) {
    const auto dead = Sink("dead", {kPointProject, kPointFiles});
    const auto live = Sink("live", {kPointProject, kPointFiles});
    dead->result = RPC_E_DISCONNECTED;
    dead->answer = 0;
    EXPECT_TRUE(FireCanCloseControler());
    EXPECT_FALSE(FireFileAction("a", faOpen));
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(FireTest, ATranslatorThatFailsAtTheStartVetoesTheBuildAndIsShown) {
    const auto failing = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".st"});
    const auto later = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".il"});
    ULONG c1 = 0, c2 = 0;
    ASSERT_EQ(GetCompilerPoint()->Advise(failing.Get(), &c1), S_OK);
    ASSERT_EQ(GetCompilerPoint()->Advise(later.Get(), &c2), S_OK);

    // A failure counts as a no and ends the walk: the second translator is not started, and one
    // message box tells the user.
    failing->startResult = E_FAIL;
    EXPECT_FALSE(FireStartCompiling());
    EXPECT_EQ(later->starts, 0);
    EXPECT_EQ(BoxTexts().size(), 1u);

    // A translator whose process has gone answers nothing: the build goes on, the next one is asked.
    failing->startResult = RPC_E_DISCONNECTED;
    EXPECT_TRUE(FireStartCompiling());
    EXPECT_EQ(later->starts, 1);
    EXPECT_EQ(BoxTexts().size(), 1u);

    // A plain no, given with a successful result, also ends the walk, so the second translator's
    // count stays at 1.
    failing->startResult = S_OK;
    failing->canCompile = 0;
    EXPECT_FALSE(FireStartCompiling());
    EXPECT_EQ(later->starts, 1);

    // The end is announced to the translator that refused the start as well, and the 3 of the
    // second one comes back as the result.
    later->endResult = 3;
    EXPECT_EQ(FireEndCompiling(), 3);
    EXPECT_EQ(failing->ends, 1);
    EXPECT_EQ(GetCompilerPoint()->Unadvise(c1), S_OK);
    EXPECT_EQ(GetCompilerPoint()->Unadvise(c2), S_OK);
}

} // namespace

namespace {

// The catcher's return value carries the answer back to the sender: 0 lets the build start and -1
// refuses it. For the messages that merely announce something, the value passed as the last
// argument is returned.
TEST_F(FireTest, TheCatcherTurnsBroadcastsIntoEvents) {
    const auto translator = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".st"});
    ULONG cookie = 0;
    ASSERT_EQ(GetCompilerPoint()->Advise(translator.Get(), &cookie), S_OK);
    EXPECT_EQ(CatchBusMessage(WM_KV_MAY_BUILD_START, 0, 0, 0), 0);
    translator->canCompile = 0;
    EXPECT_EQ(CatchBusMessage(WM_KV_MAY_BUILD_START, 0, 0, 0), -1); // vetoed
    translator->canCompile = 1;
    // The answer is set back to yes first, so the refusal that follows comes from the failing
    // result alone.
    translator->startResult = E_FAIL;
    EXPECT_EQ(CatchBusMessage(WM_KV_MAY_BUILD_START, 0, 0, 0), -1); // a failing translator vetoes too
    EXPECT_EQ(CatchBusMessage(WM_KV_BUILD_ENDED, 0x1234, 0x5678, 7), 7); // parameters unused
    EXPECT_EQ(translator->ends, 1);
    EXPECT_EQ(GetCompilerPoint()->Unadvise(cookie), S_OK);

    // Each of the next three messages has to reach one event. The list compared at the end also
    // shows their order, and that the unknown message 32000 fired nothing.
    const auto sink = Sink("a", {kPointProject, kPointTextEditor});
    EXPECT_EQ(CatchBusMessage(WM_KV_MAIN_FILE_DIRECTIVES_CHANGED, 0, 0, 0), 0);
    EXPECT_EQ(CatchBusMessage(WM_KV_IEC_ASSISTANT, 0, 0x44, 0), 0);
    EXPECT_EQ(CatchBusMessage(WM_KV_CONTROLLER_CLOSED, 0, 0, 0), 0);
    EXPECT_EQ(CatchBusMessage(32000, 0, 0, 5), 5); // not the catcher's
    EXPECT_EQ(log, (std::vector<std::string>{"a:OnFileListChanged", "a:OnTextEditorIECAssistant",
                                             "a:OnCloseControler"}));
}

} // namespace
