/*
 * Builds a throw-away project folder and a compiler wired to fake neighbours, then lets a test
 * write sources, compile them and look at the posted messages. SetUp publishes the symbol tables
 * and the host before it makes the compiler, and UseTranslators hands the compiler its
 * environment. During a compile, translator lookups go to FakeTranslators, which creates the real
 * test translator on first use, and translate requests go to FakeWindows, which serves each on a
 * new thread. Messages may therefore arrive from several threads and are kept under a lock.
 * TearDown removes the compiler before the objects it points to.
 */
#include "support/AdapterFixture.h"

#include "platform/com/ClassObjects.h"
#include "compiler/CompileResults.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "automation/KorvelTypeLib.h"
#include "kvutils/KvMsgTable.h"
#include "platform/win/Sync.h"
#include "platform/com/TaskMemory.h"
#include "compiler/adapter/TestTranslator.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <strings.h>

namespace fs = std::filesystem;

namespace {

// Fetched anew for registering and for revoking, so a cookie is good only because both calls reach
// the one table of the process.
platform::ComPtr<IGlobalInterfaceTable> Git() {
    platform::ComPtr<IGlobalInterfaceTable> git;
    CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                     git.GetVoidAddressOf());
    return git;
}

} // namespace

FakeTranslators::~FakeTranslators() {
    if (cookie_)
        Git()->RevokeInterfaceFromGlobal(cookie_);
}

DWORD FakeTranslators::FindCompilerForFile(const std::string& path, bool& uiThread) {
    ++lookups;
    uiThread = onUiThread;
    // The cookie doubles as the "already created" mark: later lookups skip creation and use the
    // stored extensions.
    if (!cookie_) {
        platform::ComPtr<ITarnCompilerEvents> t;
        if (FAILED(CoCreateInstance(CLSID_KorvelTestTranslator, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITarnCompilerEvents, t.GetVoidAddressOf())))
            return 0;
        // Asked by index, as the environment's compiler point reads a translator's extensions.
        int count = 1;
        // The bound starts at 1 and is corrected by the first answer. If the call for index 0 sets
        // question to 2, the loop goes on to index 1 and stops.
        for (int i = 0; i < count; ++i) {
            int question = i;
            char* ext = nullptr;
            if (FAILED(t->GetFileExtension(&question, &ext)))
                return 0;
            if (i == 0)
                count = question;
            if (ext)
                extensions_.push_back(ext);
            // The string was allocated by the translator and is the caller's to free; push_back
            // has already copied it, and freeing null does nothing.
            CoTaskMemFree(ext);
        }
        if (FAILED(Git()->RegisterInterfaceInGlobal(t.Get(), IID_ITarnCompilerEvents, &cookie_)))
            return 0;
    }
    // A dot counts only in the last path component: in "/tmp/a.b/demo" the last dot is at 6 but a
    // slash follows at 8, so the file has no extension.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return 0;
    // The compared tail keeps its dot, so a stored extension matches only if it has one too; case
    // is ignored.
    for (const std::string& ext : extensions_)
        if (strcasecmp(path.c_str() + dot, ext.c_str()) == 0)
            return cookie_;
    return 0;
}

// A std::thread destroyed while joinable ends the process, and these threads still use this
// object's members.
FakeWindows::~FakeWindows() {
    for (std::thread& t : threads_)
        t.join();
}

bool FakeWindows::PostAddMessage(std::unique_ptr<AddMessageStruct> message) {
    std::lock_guard g(lock_);
    messages_.push_back(*message);
    return true;
}

bool FakeWindows::PostTranslateRequest(TranslateRequest* request, HANDLE event) {
    ++translateRequests;
    // Returns to the caller at once. The request must stay alive until the event is set, which
    // comes last so that a waiter finds both the result and servedOn written.
    threads_.emplace_back([this, request, event] {
        servedOn = std::this_thread::get_id();
        ServeTranslateRequest(*request, *translators);
        SetEvent(event);
    });
    return true;
}

std::vector<AddMessageStruct> FakeWindows::Messages() {
    std::lock_guard g(lock_);
    return messages_;
}

void AdapterTest::SetUpTestSuite() {
    std::string abbr;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbr));
    // Without this registration CoCreateInstance in FindCompilerForFile would not find the
    // translator's class.
    ASSERT_EQ(platform::CallDllRegisterServer(KORVEL_TEST_TRANSLATOR_LIBRARY), S_OK);
}

void AdapterTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "korvel-adapter-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the folder's name is known only after this call.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir = pattern;
    symbols = std::make_unique<KvSymbolTables>();
    SetSymbolTables(symbols.get());
    SetCompileServicesHost(&application);
    compiler = NewXCompiler380(false);
    project.mainFile = Path("demo.kas");
    project.projectFile = Path("demo.kpr");
    project.macros = "$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen";
    UseTranslators(&translators);
    compiler->SetPathMacros(project.macros.c_str());
    compiler->SetIncludeDirs(dir.c_str());
}

void AdapterTest::UseTranslators(IXTranslators* found) {
    // Set here as well as in the environment, because the serving thread dereferences this pointer
    // directly.
    windows.translators = found;
    XCompilerEnvironment env;
    env.project = &project;
    env.translators = found;
    env.editors = &editors;
    env.windows = &windows;
    env.identification = &identification;
    compiler->SetEnvironment(env);
}

void AdapterTest::TearDown() {
    DeleteXCompiler380();
    SetCompileServicesHost(nullptr);
    // Withdrawn before the reset, so that the global pointer never refers to freed tables.
    SetSymbolTables(nullptr);
    symbols.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void AdapterTest::Write(const std::string& name, const std::string& text) {
    std::ofstream(Path(name), std::ios::binary) << text;
}

std::string AdapterTest::Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int AdapterTest::Compile() {
    // A second compile in one test starts from empty tables; the messages recorded by FakeWindows,
    // however, accumulate.
    symbols->Clear();
    return compiler->CompileProgram(nullptr, 0, nullptr);
}

std::vector<AddMessageStruct> AdapterTest::MessagesWith(const std::string& fragment) {
    std::vector<AddMessageStruct> out;
    for (const AddMessageStruct& m : windows.Messages())
        if (m.text && m.text->find(fragment) != std::string::npos)
            out.push_back(m);
    return out;
}

std::string AdapterTest::Dump() {
    std::string out;
    for (const AddMessageStruct& m : windows.Messages())
        out += m.intro.value_or("") + " " + m.text.value_or("") + " @ " + m.fileName.value_or("") + ":" +
               std::to_string(m.line) + "\n";
    return out;
}
