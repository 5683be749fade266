/*
 * Carries events of the environment to the sinks connected to its points. A fire function names a
 * point and hands a lambda with the COM call to one of three rules: Veto, FirstTrue or All. The
 * rule runs Walk, which goes through WalkSinks and feeds the sinks in one at a time. Translators
 * have a walk of their own, because they are records whose calls report failure by exception
 * instead of by result. The overloads that take a stream lend it under a cookie and then call the
 * overload that takes a cookie. The communication-state fires record the new state before they
 * tell the sinks.
 */
#include "KvFireFunctions.h"

#include "CompilerSinkObject.h"
#include "KvAppEnvironment.h"
#include "KvConnectionPoints.h"
#include "KvOptionStreams.h"
#include "kvutils/KvMessageBox.h"
#include "platform/com/EOleSysError.h"
#include "platform/com/HResult.h"
#include "plccomm/TCommContext.h"
#include "projects/PlcProjectFile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {

// The next entry of the list as it is now that the walk has not called: an entry is the k-th
// appearance of its sink, called when the sink has had fewer than k calls. -1 when none is left.
template <class P>
int NextToCall(const std::vector<P>& now, const std::map<P, int>& called) {
    // Entries are told apart by pointer and count, not by position, because positions shift when a
    // sink connects or disconnects during the walk.
    std::map<P, int> seen;
    for (std::size_t i = 0; i < now.size(); ++i) {
        const auto c = called.find(now[i]);
        // With now = A, B, A and one call made to A and one to B, the first A counts 1 against 1
        // and B counts 1 against 1, so both are passed over; the second A counts 2 against 1 and
        // its index 2 is returned. A sink connected twice is thus called twice.
        if (++seen[now[i]] > (c == called.end() ? 0 : c->second))
            return static_cast<int>(i);
    }
    return -1;
}

// Walks the sinks of a list point; call(sink) answers true to end the walk.
template <class I, class F>
void Walk(int point, F call) {
    // The list keeps each sink as its event interface.
    WalkSinks(point, [&](IUnknown* sink) { return call(static_cast<I*>(sink)); });
}

// Walks the translator records of the compiler point.
template <class F>
void WalkTranslators(F call) {
    // Calls made so far in this walk. The pointers serve as keys and are not followed, so a record
    // that has gone since does no harm here.
    std::map<CompilerSinkObject*, int> called;
    for (;;) {
        // Fetched anew on each round: a translator's call can change the list, or the point may be
        // gone by the time it returns.
        const KvCompilerPoint* point = GetCompilerPoint();
        if (!point)
            return;
        // A copy of the list, so the index found below still fits it whatever happens to the
        // point.
        const auto records = point->Records();
        std::vector<CompilerSinkObject*> now;
        now.reserve(records.size());
        for (const auto& r : records)
            now.push_back(r.get());
        const int next = NextToCall(now, called);
        if (next < 0)
            return;
        // Keeps the record alive through the call even if the translator disconnects itself in it.
        const std::shared_ptr<CompilerSinkObject> held = records[static_cast<std::size_t>(next)];
        // Counted before the call; without the count the next round would pick the same entry
        // again and the walk would not end.
        ++called[held.get()];
        if (call(*held))
            return;
    }
}

// A call into a process that has gone answers nothing: what it was given to write is put back.
template <class T>
void KeepUnlessAnswered(HRESULT hr, T& cell, T before) {
    // This one result counts as no answer. After another failure code the cell keeps what the sink
    // wrote into it.
    if (hr == RPC_E_DISCONNECTED)
        cell = before;
}

// True goes out as 1, not as COM's VARIANT_TRUE (-1). The rules below compare answers with 0, so a
// sink may answer with either.
VARIANT_BOOL Vb(bool b) {
    return b ? 1 : 0;
}

// The veto rule: the answer cell set once, every sink asked, false once a sink leaves it 0.
template <class I, class F>
bool Veto(int point, F ask) {
    // The cell is not set back to 1 between sinks, so a later sink is handed the answer of the one
    // before it. With no sink connected the result stays true.
    VARIANT_BOOL cell = 1;
    bool result = true;
    Walk<I>(point, [&](I* sink) {
        // Taken before the call, so that a sink whose process has gone neither refuses nor takes
        // back an earlier answer.
        const VARIANT_BOOL before = cell;
        KeepUnlessAnswered(ask(sink, &cell), cell, before);
        // Kept apart from the cell so that a refusal is final: if the second of three sinks leaves
        // 0 and the third writes 1, the cell ends at 1 but the result is still false.
        if (cell == 0)
            result = false;
        // The walk goes on after a refusal, so the later sinks hear the question too.
        return false;
    });
    return result;
}

// The first-true rule: the cell emptied once, the walk ending at the first sink that sets it.
template <class I, class F>
bool FirstTrue(int point, F ask) {
    VARIANT_BOOL cell = 0;
    Walk<I>(point, [&](I* sink) {
        // Zero is the right value to put back: the walk stops at the first non-zero cell, so the
        // cell was 0 before this call.
        KeepUnlessAnswered(ask(sink, &cell), cell, VARIANT_BOOL(0));
        return cell != 0;
    });
    return cell != 0;
}

// Every sink told; answers unused.
template <class I, class F>
void All(int point, F tell) {
    Walk<I>(point, [&](I* sink) {
        // What the lambda returns is dropped, so a sink that fails does not keep the next one from
        // being told.
        tell(sink);
        return false;
    });
}

// Shared by FireCommunOnOff and FireCommunChanged; onOff picks the method and flag is the state
// reported. The state is set first, so a sink that asks back during its call meets the new one.
// The record is filled once and the same one is handed to the sinks in turn.
void FireCommunState(bool flag, bool onOff) {
    SetCommunicationOn(flag);
    tagKvBasicPlcInfo info;
    GetBasicPlcInfo(flag, info);
    All<IKorvelCommStateEvent>(kPointCommState, [&](IKorvelCommStateEvent* s) {
        return onOff ? s->OnCommunOnOff(Vb(flag), &info) : s->OnCommunChanged(Vb(flag), &info);
    });
}

} // namespace

// The list is read again after each call, which is how a sink connected during the walk gets its
// turn and a removed one loses it. A point without a list ends the walk at once.
void WalkSinks(int point, const std::function<bool(IUnknown* sink)>& call) {
    std::map<IUnknown*, int> called;
    for (;;) {
        const KvSinkListPoint* list = GetSinkListPoint(point);
        if (!list)
            return;
        // These are plain pointers without references of their own; the one to be called gets its
        // reference below, before control leaves this function.
        const std::vector<IUnknown*> now = list->SinkPointers();
        const int next = NextToCall(now, called);
        if (next < 0)
            return;
        const platform::ComPtr<IUnknown> held(now[static_cast<std::size_t>(next)]);
        // Must come before the call's round ends, as NextToCall relies on it to move on to the
        // next entry.
        ++called[held.Get()];
        if (call(held.Get()))
            return;
    }
}

void GetBasicPlcInfo(bool communicationOn, tagKvBasicPlcInfo& info) {
    // Zeroing the whole record first gives the state for communication off, and also the zero byte
    // that ends the identification text copied below.
    std::memset(&info, 0, sizeof info);
    const auto& current = GetKvAppEnvironment().currentPlc;
    // The source of the controller state is a callable that may be unset; the record then stays
    // zero although communication is on.
    if (!communicationOn || !current)
        return;
    // Asked once, so that the fields below come from one and the same state.
    const KvBasicPlcState plc = current();
    info.bAdrPlc = plc.address;
    info.cCpmChar = plc.cpmChar;
    info.iConnectedDataBoxSize = plc.dataBoxSize;
    info.vbInitialised = Vb(plc.initialised);
    info.vbHasProgram = Vb(plc.hasProgram);
    info.vbProgramSent = Vb(plc.programSent);
    info.vbIsSimulated = Vb(plc.simulated);
    // Leaves room for the ending zero: a text as long as the buffer loses its last byte, while a
    // shorter one is copied whole.
    const std::size_t n = std::min(plc.identification.size(), sizeof info.sIdString - 1);
    std::memcpy(info.sIdString, plc.identification.data(), n);
}

// The sink reports through the done cell, not through its result code, whether it carried the
// action out.
bool FireFileAction(const std::string& fileName, EnumFileActions action) {
    return FirstTrue<ITarnFilesEvents>(kPointFiles, [&](ITarnFilesEvents* s, VARIANT_BOOL* done) {
        return s->OnFileAction(fileName.c_str(), action, done);
    });
}

void FireCurrentTextEditorChanged(ULONG editor, bool valid) {
    All<ITarnTextEditorEvents>(kPointTextEditor,
                               [&](ITarnTextEditorEvents* s) { s->OnCurrentTextEditorChanged(editor, Vb(valid)); });
}

void FireTextEditorContentModified(ULONG editor) {
    All<ITarnTextEditorEvents>(kPointTextEditor,
                               [&](ITarnTextEditorEvents* s) { s->OnTextEditorContentModified(editor); });
}

void FireTextEditorIECAssistant(ULONG editor) {
    All<ITarnTextEditorEvents>(kPointTextEditor, [&](ITarnTextEditorEvents* s) { s->OnTextEditorIECAssistant(editor); });
}

void FireTextEditorIECManager(ULONG editor) {
    All<ITarnTextEditorEvents>(kPointTextEditor, [&](ITarnTextEditorEvents* s) { s->OnTextEditorIECManager(editor); });
}

// The sinks get a pointer into the caller's string, so one that needs the text after its call has
// to copy it. The same holds for the other fires that pass text.
void FireTextEditorIECVariableSelection(const std::string& initialName, ULONG form, ULONG answerMsgId) {
    All<ITarnTextEditorEvents>(kPointTextEditor, [&](ITarnTextEditorEvents* s) {
        s->OnTextEditorIECVariableSelection(initialName.c_str(), form, answerMsgId);
    });
}

void FireTextEditorFileIECVariableSelection(const std::string& initialName, const std::string& fileName, ULONG line,
                                            ULONG form, ULONG answerMsgId) {
    All<ITarnTextEditorEvents>(kPointTextEditor, [&](ITarnTextEditorEvents* s) {
        s->OnTextEditorFileIECVariableSelection(initialName.c_str(), fileName.c_str(), line, form, answerMsgId);
    });
}

void FireTextEditorFileVariableInsert(const std::string& fileName, ULONG editor) {
    All<ITarnTextEditorEvents>(kPointTextEditor, [&](ITarnTextEditorEvents* s) {
        s->OnTextEditorFileVariableInsert(fileName.c_str(), editor);
    });
}

void FireTextEditorCommandRequest(ULONG editor, ULONG requestId) {
    All<ITarnTextEditorEvents>(kPointTextEditor,
                               [&](ITarnTextEditorEvents* s) { s->OnTextEditorCommandRequest(editor, requestId); });
}

void FireGroupChanged(const std::string& groupFile) {
    All<ITarnProjectEvents>(kPointProject, [&](ITarnProjectEvents* s) { s->OnGroupChanged(groupFile.c_str()); });
}

void FireOpenControler(const std::string& fileName, ULONG inputStream) {
    All<ITarnProjectEvents>(kPointProject,
                            [&](ITarnProjectEvents* s) { s->OnOpenControler(fileName.c_str(), inputStream); });
}

void FireNewControler(const std::string& fileName) {
    All<ITarnProjectEvents>(kPointProject, [&](ITarnProjectEvents* s) { s->OnNewControler(fileName.c_str()); });
}

// This only asks. FireRemoveControler is a separate fire, and there the sinks' answers are not
// used.
bool FireCanRemoveControler(const std::string& fileName) {
    return Veto<ITarnProjectEvents>(kPointProject, [&](ITarnProjectEvents* s, VARIANT_BOOL* cell) {
        return s->OnCanRemoveControler(fileName.c_str(), cell);
    });
}

void FireRemoveControler(const std::string& fileName) {
    All<ITarnProjectEvents>(kPointProject, [&](ITarnProjectEvents* s) { s->OnRemoveControler(fileName.c_str()); });
}

bool FireCanCloseControler() {
    return Veto<ITarnProjectEvents>(
        kPointProject, [](ITarnProjectEvents* s, VARIANT_BOOL* cell) { return s->OnCanCloseControler(cell); });
}

void FireCloseControler() {
    // The project manager's window is what its interface forwards to.
    if (IKvPrjMngrWindow* prjMngr = GetKvAppEnvironment().prjMngr)
        if (const ULONG node = prjMngr->SearchNodeName("PlcAdr"))
            prjMngr->FocusNodeControl(node);
    // The sinks are told whether or not a node was found; a node handle of 0 just skips the focus.
    All<ITarnProjectEvents>(kPointProject, [](ITarnProjectEvents* s) { s->OnCloseControler(); });
}

void FireSaveControler(ULONG outputStream) {
    All<ITarnProjectEvents>(kPointProject, [&](ITarnProjectEvents* s) { s->OnSaveControler(outputStream); });
}

void FireFileListChanged() {
    All<ITarnProjectEvents>(kPointProject, [](ITarnProjectEvents* s) { s->OnFileListChanged(); });
}

void FireLoadProject(ULONG inputStream) {
    All<ITarnProjectEvents>(kPointProject, [&](ITarnProjectEvents* s) { s->OnLoadProject(inputStream); });
}

void FireSaveProject(ULONG outputStream) {
    All<ITarnProjectEvents>(kPointProject, [&](ITarnProjectEvents* s) { s->OnSaveProject(outputStream); });
}

void FireProjectOpened(tagEnumCpmType cpm) {
    All<ITarnProjectEvents>(kPointProject, [&](ITarnProjectEvents* s) { s->OnProjectOpened(cpm); });
}

void FireStartOfClosingProject() {
    All<ITarnProjectEvents>(kPointProject, [](ITarnProjectEvents* s) { s->OnProject_StartOfClosingProject(); });
}

void FireEndOfClosingProject() {
    All<ITarnProjectEvents>(kPointProject, [](ITarnProjectEvents* s) { s->OnProject_EndOfClosingProject(); });
}

bool FireStartCompiling() {
    // Stays true when no translator is connected, so a build is then not held up.
    bool can = true;
    WalkTranslators([&](CompilerSinkObject& translator) {
        try {
            can = translator.OnStartCompiling();
        } catch (const EOleSysError& e) {
            // The exception came before can was assigned, so it is still true from the sinks
            // before; returning false passes on to the next translator.
            if (e.ErrorCode == RPC_E_DISCONNECTED)
                return false;
            // A translator that cannot answer cannot build its files either.
            ShowMessageBoxStr(0, e.Message(), MB_ICONERROR);
            can = false;
        }
        // Ends the walk at the first refusal, unlike Veto, so the translators after it are not
        // asked.
        return !can;
    });
    return can;
}

int FireEndCompiling() {
    int result = 0;
    WalkTranslators([&](CompilerSinkObject& translator) {
        // Starts at 0 for each translator, so one whose process has gone adds no result.
        int own = 0;
        try {
            own = translator.OnEndCompiling();
        } catch (const EOleSysError& e) {
            // Another failure is not shown here as it is in FireStartCompiling: it leaves through
            // the walk to the caller, and the walk ends with it.
            if (e.ErrorCode != RPC_E_DISCONNECTED)
                throw;
        }
        // Later results do not replace the first non-zero one: 0, 3 and 5 give 3.
        if (result == 0)
            result = own;
        return false;
    });
    return result;
}

void FireSaveDesktop(ULONG outputStream) {
    All<ITarnDesktopEvents>(kPointDesktop, [&](ITarnDesktopEvents* s) { s->SaveDesktop(outputStream); });
}

void FireLoadDesktop(ULONG inputStream) {
    All<ITarnDesktopEvents>(kPointDesktop, [&](ITarnDesktopEvents* s) { s->LoadDesktop(inputStream); });
}

namespace {

// The fire with the environment's own stream lent for it alone.
template <class Stream, class Fire>
void Lending(Stream& stream, Fire fire) {
    // Lives until the fire is over, and its destructor takes the cookie away even when the fire
    // throws.
    const KvLentStream<Stream> lent(stream);
    fire(lent.Cookie());
}

} // namespace

void FireOpenControler(const std::string& fileName, SectionFileTokenizer& in) {
    // The cookie is a ULONG, which selects the overload that walks the sinks; the overloads below
    // work the same way.
    Lending(in, [&](ULONG cookie) { FireOpenControler(fileName, cookie); });
}
void FireSaveControler(KvOFStream& out) {
    Lending(out, [](ULONG cookie) { FireSaveControler(cookie); });
}
void FireLoadProject(SectionFileTokenizer& in) {
    Lending(in, [](ULONG cookie) { FireLoadProject(cookie); });
}
void FireSaveProject(KvOFStream& out) {
    Lending(out, [](ULONG cookie) { FireSaveProject(cookie); });
}
void FireSaveDesktop(KvOFStream& out) {
    Lending(out, [](ULONG cookie) { FireSaveDesktop(cookie); });
}
void FireLoadDesktop(SectionFileTokenizer& in) {
    Lending(in, [](ULONG cookie) { FireLoadDesktop(cookie); });
}

void InstallProjectFileEvents() {
    // The order of the four is fixed by the structure they fill: save controller, open controller,
    // save project, load project. The two save functions have the same signature, as a swap of
    // them would still compile.
    SetProjectFileEvents({[](KvOFStream& out) { FireSaveControler(out); },
                          [](const std::string& fileName, SectionFileTokenizer& in) { FireOpenControler(fileName, in); },
                          [](KvOFStream& out) { FireSaveProject(out); },
                          [](SectionFileTokenizer& in) { FireLoadProject(in); }});
}

// Puts empty functions in place of the four installed above.
void RemoveProjectFileEvents() { SetProjectFileEvents({}); }

void FireSetLanguage(ULONG languageId, const std::string& languageName) {
    All<ITarnDesktopEvents>(kPointDesktop,
                            [&](ITarnDesktopEvents* s) { s->SetLanguage(languageId, languageName.c_str()); });
}

void FireSetHotkeysShiftKey(bool useShift) {
    All<ITarnDesktopEvents>(kPointDesktop, [&](ITarnDesktopEvents* s) { s->SetHotkeysShiftKey(Vb(useShift)); });
}

bool FireCanChangeCpm(tagEnumVaskSystem system, tagEnumCpmType cpm, long programMemorySize) {
    return Veto<ITarnCpmEvents>(kPointCpm, [&](ITarnCpmEvents* s, VARIANT_BOOL* cell) {
        return s->OnCanChangeCpm(system, cpm, programMemorySize, cell);
    });
}

void FireCpmChanged(tagEnumVaskSystem system, tagEnumCpmType cpm, long programMemorySize) {
    All<ITarnCpmEvents>(kPointCpm, [&](ITarnCpmEvents* s) { s->OnCpmChanged(system, cpm, programMemorySize); });
}

bool FireMemoTablesEnabled() {
    return FirstTrue<ITarnCpmEvents>(
        kPointCpm, [](ITarnCpmEvents* s, VARIANT_BOOL* cell) { return s->OnMemoTablesEnabled(cell); });
}

// Tells the sinks without touching the recorded communication state, unlike the three fires that
// follow.
void FireCommunInLoop(bool alive) {
    All<IKorvelCommLoopEvents>(kPointCommLoop, [&](IKorvelCommLoopEvents* s) { s->OnCommunInLoop(Vb(alive)); });
}

void FireCommunOnOff(bool on) {
    FireCommunState(on, true);
}

void FireCommunChanged(bool started) {
    FireCommunState(started, false);
}

void FireCommunTry() {
    // A try counts as communication off until FireCommunOnOff or FireCommunChanged records
    // otherwise. No controller record goes with this event.
    SetCommunicationOn(false);
    All<IKorvelCommStateEvent>(kPointCommState, [](IKorvelCommStateEvent* s) { s->OnCommunTry(); });
}

void FireComputeOnlineChanges(ULONG currentCrc, ULONG availableSpace, ULONG codePtr, ULONG tablesPtr,
                              ULONG* resultFlags, LPSTR* messageList, LONG* bufferSize, BYTE** changesBuffer) {
    // Cleared once before the walk and not between sinks, so a sink is handed the flags the one
    // before it left. A null pointer is passed on to the sinks as it is.
    if (resultFlags)
        *resultFlags = 0;
    All<IKorvelPlcOnlineChangesEvent>(kPointOnlineChanges, [&](IKorvelPlcOnlineChangesEvent* s) {
        s->OnComputeOnlineChanges(currentCrc, availableSpace, codePtr, tablesPtr, resultFlags, messageList,
                                  bufferSize, changesBuffer);
    });
}

bool FireOnlineChangesDone(bool success, ULONG validCrc, bool& valid) {
    // One cell runs through the sinks, starting from the caller's value, and the last sink that
    // writes it decides. This is not the veto rule: if valid is true, the first sink writes 0 and
    // the second writes 1, the outcome is true.
    VARIANT_BOOL cell = Vb(valid);
    All<IKorvelPlcOnlineChangesEvent>(kPointOnlineChanges, [&](IKorvelPlcOnlineChangesEvent* s) {
        const VARIANT_BOOL before = cell;
        KeepUnlessAnswered(s->OnOnlineChangesDone(Vb(success), validCrc, &cell), cell, before);
    });
    valid = cell != 0;
    return valid;
}

void FireGetCurrentMapCRC(ULONG codePtr, ULONG tablesPtr, ULONG* mapCrc) {
    // Stays 0 when no sink writes it; when several do, the last one's value remains.
    if (mapCrc)
        *mapCrc = 0;
    All<IKorvelPlcOnlineChangesEvent>(kPointOnlineChanges, [&](IKorvelPlcOnlineChangesEvent* s) {
        s->OnGetCurrentMapCRC(codePtr, tablesPtr, mapCrc);
    });
}
