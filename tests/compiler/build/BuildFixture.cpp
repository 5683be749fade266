/*
 * Builds the world each build test runs in, and turns the messages seen there into short texts
 * that tests compare. SetUp makes the folder, symbol tables and compiler first, then the windows,
 * and the driver last, because each later piece takes pointers or handles to earlier ones. The
 * forms and the fake host append to one shared log, so the order of entries across windows can be
 * checked. A test writes a project, arms WhenDone and then runs the window; TearDown ends the
 * build before it frees what the build uses.
 */
#include "BuildFixture.h"

#include "compiler/build/KvBuildMessages.h"

#include "kvutils/KvMsgTable.h"
#include "platform/com/ClassObjects.h"
#include "projects/KvLibraries.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProject.h"
#include "shell/KvFileTypeRegistry.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QApplication>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// Messages outside this set still reach the form but leave no log entry, such as the Closing that
// TearDown sends.
const std::set<UINT> kBuildMessages = {
    buildmsg::Starting,       buildmsg::Ended,        buildmsg::WriteDirectives,     buildmsg::BuildFileName,
    buildmsg::RemoveBuildMessages, buildmsg::GoToMessage, buildmsg::MakeCurrentMessages, buildmsg::ClearMessages,
    buildmsg::SourcesMatchProgram, buildmsg::ReloadNewerFiles,
};

// Parameters appear only for the messages listed in the switch. Ended with wParam 1 and lParam 0
// gives its number followed by ":1:0", while Starting gives the bare number even if it carried
// parameters.
std::string Text(const BuildLogEntry& e) {
    if (!e.call.empty())
        return e.call;
    std::string out = std::to_string(e.msg);
    switch (e.msg) {
    case buildmsg::ReloadNewerFiles:
    case buildmsg::MakeCurrentMessages:
    case buildmsg::RemoveBuildMessages:
        out += ":" + std::to_string(e.wParam);
        break;
    case buildmsg::GoToMessage:
        // The cast brings back the sign: a wParam made from -1 reads ":-1", not a huge unsigned
        // number.
        out += ":" + std::to_string(static_cast<int>(e.wParam));
        break;
    case buildmsg::Ended:
        out += ":" + std::to_string(e.wParam) + ":" + std::to_string(e.lParam);
        break;
    default:
        break;
    }
    return out;
}

} // namespace

std::vector<std::string> BuildLog::Of(const std::string& who) const {
    std::vector<std::string> out;
    for (const BuildLogEntry& e : entries)
        if (e.who == who)
            out.push_back(Text(e));
    return out;
}

int BuildLog::IndexOf(const std::string& who, const std::string& text) const {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].who == who && Text(entries[i]) == text)
            return static_cast<int>(i);
    return -1;
}

void RecordBuildMessages(TCustomForm& form, const std::string& who, BuildLog& log) {
    TWndMethod previous = form.WindowProc();
    // The entry is added before the earlier procedure runs, so messages sent while handling this
    // one come after it in the log. The log is held by reference and must outlive the form.
    form.SetWindowProc([previous, who, &log](TMessage& m) {
        if (kBuildMessages.count(m.Msg))
            log.entries.push_back({who, m.Msg, m.WParam, m.LParam, {}});
        previous(m);
    });
}

RecordingForm::RecordingForm(const std::string& who, BuildLog& log) { RecordBuildMessages(*this, who, log); }

void RecordingForm::WndProc(TMessage& message) {
    // The base class goes first so that the answers set below are the final Result.
    TForm::WndProc(message);
    if (message.Msg == buildmsg::BuildFileName && !fileName.empty()) {
        *reinterpret_cast<std::string*>(message.WParam) = fileName;
        message.Result = 1;
    } else if (message.Msg == buildmsg::Starting) {
        message.Result = startAnswer;
    }
}

void BuildTest::SetUpTestSuite() {
    ASSERT_EQ(platform::CallDllRegisterServer(KORVEL_TEST_TRANSLATOR_LIBRARY), S_OK);
    // Static because this function runs again for each suite built on the fixture; a nonzero
    // cookie skips a second registration.
    static DWORD servicesCookie = 0;
    if (!servicesCookie) {
        ASSERT_EQ(RegisterKorvelFreeServicesClass(&servicesCookie), S_OK);
    }
    if (GetFileTypeExt(26).empty())
        GetFileTypeRegistry().RegisterBuiltInTypes(false);
}

void BuildTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "korvel-build-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir = pattern;
    symbols = std::make_unique<KvSymbolTables>();
    SetSymbolTables(symbols.get());
    compiler = NewXCompiler380(false);
    project.macros = "$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen";
    compiler->SetPathMacros(project.macros.c_str());
    compiler->SetIncludeDirs(dir.c_str());
    GetProgramIdentification().Reset();
    KvLibraries::SetSystemLibDir(dir + "/Lib");

    first = std::make_unique<TxMessagesForm>(1);
    second.reset(TxMessagesForm::Second());
    RecordBuildMessages(*first, "messages", log);
    form = std::make_unique<TCompilerForm>();
    form->SetTranslators(&translators);
    // Looks at first on each call, so the form gets 0 once that window is gone.
    form->SetFirstMessagesWindow([this] { return first ? first->Handle() : 0; });
    buildWindows = std::make_unique<KvCompilerFormWindows>(&messageWindows, form->Handle());
    translators.onUiThread = true;
    XCompilerEnvironment env;
    env.project = &project;
    env.translators = &translators;
    env.editors = &editors;
    env.windows = buildWindows.get();
    compiler->SetEnvironment(env);

    mainForm = std::make_unique<RecordingForm>("main", log);
    editor = std::make_unique<RecordingForm>("editor", log);
    plc = std::make_unique<TPlcClass>();
    host.main = mainForm->Handle();
    host.messages = first->Handle();
    host.plc = plc.get();
    driver = std::make_unique<KvBuildDriver>(host, *form);
}

void BuildTest::TearDown() {
    // TearDown also runs after a failed assertion in SetUp, when form may still be null.
    if (form)
        form->Perform(buildmsg::Closing);
    driver.reset();
    form.reset();
    buildWindows.reset();
    editor.reset();
    mainForm.reset();
    plc.reset();
    second.reset();
    first.reset();
    DeleteXCompiler380();
    SetSymbolTables(nullptr);
    symbols.reset();
    GetCurrentProject().SetPrjFile(nullptr, false);
    GetProgramIdentification().Reset();
    KvLibraries::SetSystemLibDir("");
    std::error_code ec;
    // Steps out of the folder before deleting it; the error code keeps a failure from throwing.
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(dir, ec);
}

void BuildTest::Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // compiler opens it.
    std::ofstream(Path(name), std::ios::binary) << text;
}

void BuildTest::WriteProject(const std::string& mainText) {
    Write("demo.kpr", "");
    Write("demo.kak", mainText);
    GetCurrentProject().SetPrjFile(Path("demo.kpr").c_str(), false);
}

std::string BuildTest::MessageLines() const {
    std::string out;
    for (const std::string& line : first->Store().Lines())
        out += line + "\n";
    return out;
}

// Call it before ShowModal, whose event loop drives the timer. The timer stops before act, so act
// runs once even if it spins the event loop itself.
void BuildTest::WhenDone(std::function<void()> act) {
    auto* timer = new QTimer(form.get());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, form.get(), [this, timer, act] {
        if (form->isVisible() && form->ButtonModalResult() == mrOk) {
            timer->stop();
            timer->deleteLater();
            act();
        }
    });
    timer->start();
}

void BuildTest::PressEscape() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form->Button, &press);
}
