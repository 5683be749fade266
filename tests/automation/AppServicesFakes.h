// Fakes of the windows behind the application object's project, compiler, controller, messages and
// text-editor interfaces, over the headless window layer: each keeps what it was told, so a test sees
// the user's view of it.
#pragma once

#include "AppFixture.h"
#include "automation/KvAppServicesEnvironment.h"
#include "compiler/CompileResults.h"
#include "compiler/lookup/KvLookupTable.h"
#include "projects/KvProject.h"

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

// A plain symbol ("NAME value") in the compile results' symbol table.
inline ::testing::AssertionResult DefineSymbol(const char* text) {
    // Define takes a writable char pointer, so the constant text goes over in a buffer of its own
    // that lives until the call returns.
    std::string copy = text;
    if (GetTheLookupTable()->Define(copy.data(), 0, 1, "MAIN.KAS", 0, SYMKIND_PLAIN, 0))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not defined: " << text;
}

// The headless layer that knows which thread is the user-interface thread (the one that made it).
class ThreadAwareLayer : public platform::HeadlessWindowLayer {
public:
    // Compares the calling thread with the one that built the layer, so code running on a second
    // thread gets false here.
    bool IsUserInterfaceThread() override { return std::this_thread::get_id() == ui_; }

private:
    // Taken while the layer is constructed. In AppServicesTest the layer is a member, so the
    // thread that builds the fixture counts as the user-interface thread.
    std::thread::id ui_ = std::this_thread::get_id();
};

// Answers come from plain fields a test sets beforehand. The run, halt, send and toggle commands
// count first and then call their hook on the same thread, so a hook already sees its own call in
// the count.
class FakeMainCommands : public IKvAppMainCommands {
public:
    bool IsProgramCompiled() override { return compiled; }
    bool CompileOrBuild() override {
        ++builds;
        // A build leaves compiled as it was. A test that needs IsProgramCompiled to turn true
        // after a build has to set the field itself.
        return buildSucceeds;
    }
    void PlcRun() override {
        ++runs;
        if (onRun)
            onRun();
    }
    void PlcHalt() override {
        ++halts;
        if (onHalt)
            onHalt();
    }
    bool SaveBeforeCompile() override { return saveBeforeCompile; }
    ULONG CurrentEditor() override { return currentEditor; }
    void PostCompilerProgress(int wParam, int lParam) override { progress.emplace_back(wParam, lParam); }
    void PlcSendCode() override {
        ++sends;
        if (onSend)
            onSend();
    }
    bool IsRunActionEnabled() override { return runEnabled; }
    void ToggleCommunication() override {
        ++toggles;
        if (onToggle)
            onToggle();
    }

    bool compiled = false;
    bool buildSucceeds = true;
    bool saveBeforeCompile = false;
    ULONG currentEditor = 0;
    bool runEnabled = false;
    int builds = 0, runs = 0, halts = 0, sends = 0, toggles = 0;
    // Empty unless a test sets them, hence the checks before the calls: calling an empty
    // std::function throws std::bad_function_call.
    std::function<void()> onRun, onHalt, onSend, onToggle;
    std::vector<std::pair<int, int>> progress;
};

// The connection page: its fields as the user would see them.
class FakeConnectionPage : public IKvConnectionPage {
public:
    void SetStationAddress(int address) override { station = address; }
    void SelectConnectionKind(int k) override { kind = k; }
    bool IsLocalServerEnabled() override { return localServerEnabled; }
    void SetLocalServer(bool checked) override { localServer = checked; }
    void SelectSpeed(int index) override { speed = index; }
    void SelectDevice(int index) override { device = index; }
    void SetTimeOut(int t) override { timeOut = t; }
    void SetParity(bool on) override { parity = on; }
    void SetRS485(bool on) override { rs485 = on; }
    void SetDTROn(bool on) override { dtr = on; }
    // The hook receives the page itself, so it can look at the fields as they stand at the moment
    // of the press.
    void PressConnect() override {
        ++connects;
        if (onConnect)
            onConnect(*this);
    }

    int station = 1, kind = 0, speed = 6, device = 0, timeOut = 100, connects = 0;
    bool localServerEnabled = false, localServer = false, parity = false, rs485 = false, dtr = false;
    std::function<void(FakeConnectionPage&)> onConnect;
};

class FakePlcEnvironmentPage : public IKvPlcEnvironmentPage {
public:
    void SelectRestartKind(int k) override { kind = k; }
    void SetRestartQuestionOff(bool) override {}
    void ReadPlcSettings() override {}
    // Notes the kind selected at this moment, so written shows the order of selecting and writing.
    // A write with nothing selected before it is recorded as -1.
    void WritePlcSettings() override { written.push_back(kind); }
    int kind = -1;
    std::vector<int> written;
};

class FakeModulesDialog : public IKvModulesDialog {
public:
    bool Execute(TPlcClass*, std::string& modulesText) override {
        ++shown;
        if (confirm)
            modulesText = text;
        // A cancelled dialog leaves the caller's text as it was, while shown counts confirmed and
        // cancelled runs alike.
        return confirm;
    }
    bool confirm = false;
    std::string text;
    int shown = 0;
};

// The two messages windows as forms of the layer: each takes its queued records when it is sent or
// posted the add message, and counts its clears.
class FakeMessagesWindows : public IKvMessagesWindows {
public:
    struct Pane {
        HWND handle = 0;
        std::vector<AddMessageStruct> lines;
        // Grows together with lines, one thread id per record. A clear empties lines but not this,
        // so equal positions belong together only until the first clear.
        std::vector<std::thread::id> takenOn;
        int clears = 0;
        bool fixedFont = false;
        int selected = -1;
    };

    explicit FakeMessagesWindows(platform::HeadlessWindowLayer& layer) {
        // The handlers hold this and their window number, so the object has to stay where it was
        // built for as long as the layer can deliver to its forms.
        for (int n = 0; n < 2; ++n)
            windows[n].handle = layer.AddForm(n ? "Messages2" : "Messages1", [this, n](HWND, UINT msg, WPARAM w, LPARAM l) {
                return Handle(n, msg, w, l);
            });
    }
    HWND Window(int which) override { return windows[Index(which)].handle; }
    // Takes the record over. For a handle that is neither window it answers false, and the record
    // is freed with the parameter.
    bool QueueRecord(HWND window, std::unique_ptr<AddMessageStruct> record) override {
        std::lock_guard lock(mutex);
        for (auto& w : windows)
            if (w.handle == window) {
                queued[window].push_back(std::move(record));
                return true;
            }
        return false;
    }
    int MessageCount(int which) override { return static_cast<int>(windows[Index(which)].lines.size()); }
    int SelectedMessage(int which) override { return windows[Index(which)].selected; }

    // 0 means the current window, 1 the first, and other values the second. With current = 1, both
    // 0 and 2 lead to windows[1].
    int Index(int which) const { return which == 0 ? current : which == 1 ? 0 : 1; }

    Pane windows[2];
    int current = 0;
    std::mutex mutex;
    std::map<HWND, std::deque<std::unique_ptr<AddMessageStruct>>> queued;

private:
    LRESULT Handle(int n, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == appmsg::AddMessage && wParam == 0) {
            // Held over the copying and the clear below. Otherwise a record queued between the two
            // would be thrown away without having been shown.
            std::lock_guard lock(mutex);
            // One add message takes the whole queue. After three records and three posted
            // messages, the first message shows all three and the other two find the queue empty
            // and still answer 1.
            for (auto& record : queued[windows[n].handle]) {
                windows[n].lines.push_back(*record);
                windows[n].takenOn.push_back(std::this_thread::get_id());
            }
            queued[windows[n].handle].clear();
            return 1;
        }
        // Clears what is shown, not what is queued: records still waiting appear with the next add
        // message.
        if (msg == appmsg::ClearMessages) {
            ++windows[n].clears;
            windows[n].fixedFont = lParam != 0;
            windows[n].lines.clear();
            return 1;
        }
        return 0;
    }
};

// Editor windows as forms of the layer: each shows one file in one editor control; it answers the
// find-file and save messages as the editor windows do.
class FakeEditorWindows : public IKvEditorWindows {
public:
    struct Editor {
        ULONG control = 0;
        std::string file;
        bool readOnly = false, readOnlyItem = true, modified = false, editorWindow = true;
        int saves = 0, reloads = 0;
        WPARAM reloadAsk = 0;
    };

    explicit FakeEditorWindows(platform::HeadlessWindowLayer& layer) : layer_(layer) {}

    HWND Add(const std::string& file, bool editorWindow = true) {
        const HWND form = layer_.AddForm("Editor " + file, [this](HWND f, UINT msg, WPARAM w, LPARAM) -> LRESULT {
            // Throws std::out_of_range for a form without an entry. Add makes the entry just after
            // AddForm returns, because the handle that is its key is known only then.
            Editor& e = editors.at(f);
            // wParam carries the address of a file name, which must stay valid during the call.
            // The answer is the form's own handle on a match and 0 otherwise, so the sender learns
            // which window shows the file.
            if (msg == appmsg::FindFileWindow)
                return SameFileName(reinterpret_cast<const char*>(w), e.file) ? f : 0;
            // The comma counts the save and then answers 1. The modified mark stays, so a test
            // that needs it cleared does so itself.
            if (msg == appmsg::SaveEditorFile)
                return ++e.saves, 1;
            if (msg == appmsg::ReloadChangedFile)
                return ++e.reloads, e.reloadAsk = w, 1;
            return 0;
        });
        Editor& e = editors[form];
        // Kept apart from the form's handle, so a control passed where a form is expected finds
        // the wrong entry or none. A form with handle 5 gets control 0x7005.
        e.control = 0x7000 + form;
        e.file = file;
        e.editorWindow = editorWindow;
        return form;
    }

    bool IsDockable(HWND form) override { return editors.count(form) != 0; }
    // The count comes first because at throws for an unknown handle. A form added with
    // editorWindow false is dockable but no editor window.
    bool IsEditorWindow(HWND form) override { return editors.count(form) && editors.at(form).editorWindow; }
    ULONG EditorOf(HWND form) override { return editors.at(form).control; }
    HWND FormOfEditor(ULONG control) override {
        // Forms that are no editor windows are passed over, so their control number gives 0 like
        // an unknown one.
        for (auto& [form, e] : editors)
            if (e.control == control && e.editorWindow)
                return form;
        return 0;
    }
    bool IsReadOnlyItemEnabled(HWND form) override { return editors.at(form).readOnlyItem; }
    bool IsReadOnly(HWND form) override { return editors.at(form).readOnly; }
    void SetReadOnly(HWND form, bool on) override { editors.at(form).readOnly = on; }
    std::string FileName(HWND form) override { return editors.at(form).file; }
    void SetFileName(HWND form, const std::string& name) override {
        editors.at(form).file = name;
        editors.at(form).modified = false; // as a real control's new name clears the mark
    }
    bool IsModified(HWND form) override { return editors.at(form).modified; }
    void SetModified(HWND form, bool modified) override { editors.at(form).modified = modified; }
    int GlobalFontSize() override { return 11; }
    std::string GlobalFontName() override { return "DejaVu Sans Mono"; }

    std::map<HWND, Editor> editors;

private:
    platform::HeadlessWindowLayer& layer_;
};

// The application object with these fakes registered on a thread-aware layer.
class AppServicesTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Reads boxAnswer when a box is shown, so a test can change the user's answer after SetUp.
        ui.SetResponder([this](HWND, const std::string&, const std::string&, UINT) { return boxAnswer; });
        KvAppServicesEnvironment env;
        env.commands = &commands;
        env.connectionPage = &page;
        env.plcEnvironmentPage = &plcPage;
        env.modulesDialog = &modules;
        env.messages = &messages;
        env.editors = &editors;
        // Asks for plc at the time of the call, so a controller the test sets later is seen.
        env.currentPlc = [this] { return plc; };
        SetKvAppServicesEnvironment(env);
    }
    void TearDown() override {
        // The environment holds plain pointers to this fixture's members, so it is emptied before
        // they are destroyed.
        SetKvAppServicesEnvironment({});
        AppTest::TearDown();
    }

    // Every message that reached a form, of the number given.
    std::vector<platform::HeadlessWindowLayer::Delivery> Sent(UINT msg) const {
        std::vector<platform::HeadlessWindowLayer::Delivery> found;
        for (const auto& d : ui.Deliveries())
            if (d.msg == msg)
                found.push_back(d);
        return found;
    }

    // Declared before messages and editors, which add their forms to it: members are built in this
    // order and destroyed in reverse.
    ThreadAwareLayer ui;
    int boxAnswer = IDOK;
    FakeMainCommands commands;
    FakeConnectionPage page;
    FakePlcEnvironmentPage plcPage;
    FakeModulesDialog modules;
    FakeMessagesWindows messages{ui};
    FakeEditorWindows editors{ui};
    TPlcClass* plc = nullptr;
};

// The same with a project "demo.kpr" open in a folder of its own, removed afterwards.
class AppProjectTest : public AppServicesTest {
protected:
    void SetUp() override {
        AppServicesTest::SetUp();
        // mkdtemp writes the final name over the six X, so the pattern has to be a writable array
        // and not a literal.
        char pattern[] = "/tmp/korvel-app-project-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir = pattern;
        // The project outlives a single test, so what an earlier one left in it is dropped before
        // the new file name is set.
        GetCurrentProject().Clear(true);
        ASSERT_TRUE(GetCurrentProject().SetPrjFile((dir + "/demo.kpr").c_str(), false));
    }
    void TearDown() override {
        GetCurrentProject().Clear(true);
        GetCurrentProject().SetPrjFile("", false);
        // With an error code, remove_all reports a failed removal there instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        AppServicesTest::TearDown();
    }
    std::string dir;
};
