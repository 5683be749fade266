// ITarnVariables, ITarnMessages, ITarnLanguage and ITarnPlcConfiguration of the application object.
#include "AppServicesFakes.h"
#include "compiler/CompileResults.h"
#include "compiler/lookup/KvLookupTable.h"
#include "platform/win/AsciiText.h"
#include "symbmngr/CKorvelFreeServices.h"
#include "symbmngr/KvCompileServicesHost.h"

#include <thread>

namespace {

// Adds nothing to its base; it gives these tests a suite name of their own and OperandsTest a
// class to build on.
class VariablesTest : public AppServicesTest {};

TEST_F(VariablesTest, ScanExtensionKeepsTheFirstFormWithItsDot) {
    auto vars = As<ITarnVariables>();
    EXPECT_EQ(vars->RegisterScanExtension("kas"), S_OK);
    EXPECT_EQ(vars->RegisterScanExtension(".KAS"), S_OK);
    int found = 0;
    // Counts the matches without regard to case, as the list may hold other extensions. "kas" is
    // stored as ".kas"; ".KAS" then equals it and is not added, yet the call still succeeds.
    for (const std::string& e : GetScanExtensions())
        if (platform::EqualsNoCase(e, ".kas")) {
            ++found;
            EXPECT_EQ(e, ".kas");
        }
    EXPECT_EQ(found, 1);
}

TEST_F(VariablesTest, NotImplementedMethodsSayNotImplemented) {
    auto vars = As<ITarnVariables>();
    // Starts as 1 to show that VariableExists clears its answer even though it only reports
    // E_NOTIMPL.
    VARIANT_BOOL exists = 1;
    LPSTR text = nullptr;
    EXPECT_EQ(vars->VariableExists("A", &exists), E_NOTIMPL);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(vars->SelectVariable("A", &text), E_NOTIMPL);
    EXPECT_EQ(vars->NewVariable("A", &text), E_NOTIMPL);
    EXPECT_EQ(vars->AddVariable("A"), E_NOTIMPL);
    auto msgs = As<ITarnMessages>();
    EXPECT_EQ(msgs->GetMessage(1, 0, &text, nullptr, nullptr, &text), E_NOTIMPL);
    EXPECT_EQ(msgs->SetCurrentMessageIx(1, 0), E_NOTIMPL);
}

TEST_F(VariablesTest, LanguageFollowsTheLoadedTable) {
    auto language = As<ITarnLanguage>();
    // Two different numbers for one language: the interface's own id, 0 for Czech and 1 for
    // English, and the Windows locale, 1029 and 1033. English comes last, so its table is the one
    // loaded when the loop ends.
    struct Case {
        LANGID table;
        int id;
        unsigned locale;
    } cases[] = {{LANG_ID_CZECH, 0, 1029}, {LANG_ID_ENGLISH, 1, 1033}};
    for (const Case& c : cases) {
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(c.table, abbreviation));
        int id = -5;
        unsigned locale = 0;
        EXPECT_EQ(language->GetLanguageId(&id), S_OK);
        EXPECT_EQ(language->GetLocaleId(&locale), S_OK);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(locale, c.locale);
    }
}

TEST_F(VariablesTest, ResourceStringOfAnIdWithoutTextIsEmpty) {
    auto language = As<ITarnLanguage>();
    LPSTR text = nullptr;
    // An id without text is no error: the caller gets a real, empty string rather than null. The
    // id that has a text is compared with GetMsgStr, so the check holds whichever language is
    // loaded.
    EXPECT_EQ(language->GetResourceString(999999, &text), S_OK);
    EXPECT_EQ(Take(text), "");
    EXPECT_EQ(language->GetResourceString(10700, &text), S_OK);
    EXPECT_EQ(Take(text), GetMsgStr(10700));
    EXPECT_EQ(language->GetResourceString(1, nullptr), E_INVALIDARG);
}

TEST_F(VariablesTest, CountsOfWindowsOutsideZeroToTwoAreRefused) {
    auto msgs = As<ITarnMessages>();
    // The interface counts windows from 1 and the fake from 0, so windows[1] is window 2. Number 0
    // is valid too and stands for the current window, which leaves 3 and -1 as the nearest refused
    // values.
    messages.windows[1].lines.resize(3);
    messages.windows[1].selected = 2;
    int n = 0;
    for (int bad : {3, -1}) {
        EXPECT_EQ(msgs->GetMessageCount(bad, &n), E_INVALIDARG);
        EXPECT_EQ(msgs->GetCurrentMessageIx(bad, &n), E_INVALIDARG);
    }
    EXPECT_EQ(msgs->GetMessageCount(2, &n), S_OK);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(msgs->GetCurrentMessageIx(2, &n), S_OK);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(msgs->GetCurrentMessageIx(1, &n), S_OK);
    // The first window has no selected line, which is reported as S_OK with index -1.
    EXPECT_EQ(n, -1);
}

TEST_F(VariablesTest, AddMessageToWindowSevenLandsInTheSecondWindow) {
    auto msgs = As<ITarnMessages>();
    // Number 7 is accepted here although GetMessageCount refuses 3: the line lands in the second
    // window and the first stays empty. The 0 before the help context 77 is what makes displayFile
    // false.
    EXPECT_EQ(msgs->AddMessage(7, "/p/a.st", "[ST]", "unknown name", 4, 9, 0, 77), S_OK);
    ASSERT_EQ(messages.windows[1].lines.size(), 1u);
    EXPECT_TRUE(messages.windows[0].lines.empty());
    const AddMessageStruct& line = messages.windows[1].lines[0];
    EXPECT_EQ(line.fileName, "/p/a.st");
    EXPECT_EQ(line.intro, "[ST]");
    EXPECT_EQ(line.text, "unknown name");
    EXPECT_EQ(line.line, 4);
    EXPECT_EQ(line.column, 9);
    EXPECT_FALSE(line.displayFile);
    EXPECT_EQ(line.helpContext, 77);
    EXPECT_FALSE(line.error);
    EXPECT_FALSE(line.removable);
    // Window 1 is the first, 0 the current one.
    messages.current = 1;
    // The fake's current window is index 1, the second one. So "one", sent to window 1, is the
    // first line in windows[0], and "two", sent to window 0, becomes the second line in
    // windows[1].
    EXPECT_EQ(msgs->AddMessage(1, nullptr, nullptr, "one", 0, 0, 1, 0), S_OK);
    EXPECT_EQ(msgs->AddMessage(0, nullptr, nullptr, "two", 0, 0, 1, 0), S_OK);
    EXPECT_EQ(messages.windows[0].lines.size(), 1u);
    EXPECT_EQ(messages.windows[1].lines.size(), 2u);
    // A null file name arrives as an absent value, not as an empty string.
    EXPECT_FALSE(messages.windows[1].lines[1].fileName.has_value());
}

TEST_F(VariablesTest, AddMessageFromAWorkerIsHandledOnTheUserInterfaceThread) {
    auto msgs = As<ITarnMessages>();
    HRESULT hr = E_FAIL;
    std::thread worker([&] { hr = msgs->AddMessage(1, nullptr, "worker:", "done", 0, 0, 1, 0); });
    // Nothing is delivered until this thread calls DeliverPosted, so AddMessage must return
    // without waiting for the user-interface thread; if it waited, the join would never end. After
    // the join hr can be read without a lock.
    worker.join();
    EXPECT_EQ(hr, S_OK);
    // Queued with its note; nothing reached the window on the worker.
    EXPECT_TRUE(messages.windows[0].lines.empty());
    EXPECT_EQ(ui.PendingPosts(), 1u);
    ui.DeliverPosted();
    ASSERT_EQ(messages.windows[0].lines.size(), 1u);
    EXPECT_EQ(messages.windows[0].lines[0].text, "done");
    // The line was taken on the thread that delivered the post, not on the worker that called
    // AddMessage.
    EXPECT_EQ(messages.windows[0].takenOn[0], std::this_thread::get_id());
}

TEST_F(VariablesTest, AMessageNoWindowTakesIsFreedAndReportedFalse) {
    auto msgs = As<ITarnMessages>();
    // Two ways for the window to be missing. First its handle is 0, so there is nowhere to send
    // the message; then the old handle is back although its form was removed. Both give S_FALSE,
    // not an error code.
    ui.RemoveForm(messages.windows[1].handle);
    const HWND gone = messages.windows[1].handle;
    messages.windows[1].handle = 0;
    EXPECT_EQ(msgs->AddMessage(2, nullptr, nullptr, "lost", 0, 0, 1, 0), S_FALSE);
    // A window whose queue exists but whose form went: the queued record is the window's to free.
    messages.windows[1].handle = gone;
    EXPECT_EQ(msgs->AddMessage(2, nullptr, nullptr, "late", 0, 0, 1, 0), S_FALSE);
    EXPECT_TRUE(messages.windows[1].lines.empty());
}

TEST_F(VariablesTest, ClearMessagesPassesTheFixedFontFlag) {
    auto msgs = As<ITarnMessages>();
    ASSERT_EQ(msgs->AddMessage(2, nullptr, nullptr, "x", 0, 0, 1, 0), S_OK);
    // The flag -1 arrives as true, and 0 below as false. Clearing also drops the line added just
    // before.
    EXPECT_EQ(msgs->ClearMessages(2, -1), S_OK);
    EXPECT_EQ(messages.windows[1].clears, 1);
    EXPECT_TRUE(messages.windows[1].fixedFont);
    EXPECT_TRUE(messages.windows[1].lines.empty());
    EXPECT_EQ(msgs->ClearMessages(1, 0), S_OK);
    EXPECT_FALSE(messages.windows[0].fixedFont);
}

TEST_F(VariablesTest, TranslatorWarningReachesTheCurrentWindowThroughTheHost) {
    KvCompileServicesHost* host = GetCompileServicesHost();
    ASSERT_NE(host, nullptr);
    messages.current = 1;
    // As a translator reports it, through the compile services.
    platform::ComPtr<CKorvelFreeServices> services = CKorvelFreeServices::GetInstance();
    ASSERT_TRUE(services);
    // The call names no window, so the message goes to the current one, index 1. It gives neither
    // a display flag nor a help context either; the checks below show that these become true and
    // -1.
    EXPECT_EQ(services->SendError(0, "/p/gen.st", "[ST]", "unused", 3, 2), S_OK);
    // Released before app, so that the services object is no longer held when the application
    // object goes and takes its host along.
    services.Reset();
    ASSERT_EQ(messages.windows[1].lines.size(), 1u);
    const AddMessageStruct& line = messages.windows[1].lines[0];
    EXPECT_EQ(line.text, "unused");
    EXPECT_EQ(line.line, 3);
    EXPECT_TRUE(line.displayFile);
    EXPECT_EQ(line.helpContext, -1);
    int lang = -1;
    EXPECT_EQ(host->GetLanguageId(&lang), S_OK);
    // The host answers with the same language id as ITarnLanguage, where 1 is English.
    EXPECT_EQ(lang, 1);
    host->PostCompilerProgress(5, 0);
    EXPECT_EQ(commands.progress.size(), 1u);
    // The host goes with the object.
    app.Reset();
    EXPECT_EQ(GetCompileServicesHost(), nullptr);
}

// Adds compile results for the tests that analyse operands and symbols. They are made after the
// base setup and freed before the base teardown, so the application fixture is there for as long
// as they exist.
class OperandsTest : public VariablesTest {
protected:
    void SetUp() override {
        VariablesTest::SetUp();
        NewCompileResults();
    }
    void TearDown() override {
        FreeCompileResults();
        VariablesTest::TearDown();
    }
};

TEST_F(OperandsTest, SplitVariableByAreaAndType) {
    auto vars = As<ITarnVariables>();
    // For a bit operand the type is the bit number: Y1.3 gives area 1, type 3, index 1, and X0.7
    // gives type 7. Whole operands have types from 8 up: R10 and S2 give 8, RW4 gives 9 and RL2
    // gives 10, with the number in the name as index.
    struct Case {
        const char* name;
        unsigned char area;
        unsigned short type;
        ULONG index;
    } cases[] = {
        {"Y1.3", 1, 3, 1}, {"X0.7", 0, 7, 0}, {"R10", 3, 8, 10}, {"RW4", 3, 9, 4}, {"RL2", 3, 10, 2}, {"S2", 2, 8, 2},
    };
    for (const Case& c : cases) {
        // 99 is no expected area, type or index, so an output left unwritten fails its check.
        unsigned char area = 99;
        unsigned short type = 99;
        ULONG index = 99;
        int size = 99;
        EXPECT_EQ(vars->SplitVariable(c.name, &area, &type, &index, &size), S_OK) << c.name;
        EXPECT_EQ(area, c.area) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
    // Null outputs are allowed; a name that cannot be analysed fails.
    EXPECT_EQ(vars->SplitVariable("Y1.3", nullptr, nullptr, nullptr, nullptr), S_OK);
    // Starts nonzero to show that the size is reset when the name cannot be analysed.
    int size = 5;
    EXPECT_EQ(vars->SplitVariable("1+", nullptr, nullptr, nullptr, &size), E_FAIL);
    EXPECT_EQ(size, 0);
}

TEST_F(OperandsTest, ThePublicExportSplitsAsTheInterfaceDoes) {
    // This entry takes references where the interface takes pointers, so no output can be left
    // out. Y1.3 must give the same area 1, type 3 and index 1.
    std::uint8_t area = 0;
    std::uint16_t type = 0;
    std::uint32_t index = 0;
    int size = 0;
    EXPECT_EQ(AppVariables().SplitVariable("Y1.3", area, type, index, size), S_OK);
    EXPECT_EQ(area, 1);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(AppVariables().SplitVariable("1+", area, type, index, size), E_FAIL);
}

TEST_F(OperandsTest, SplitVariableOfASymbolIsFalse) {
    ASSERT_TRUE(DefineSymbol("MOTOR Y2.1"));
    auto vars = As<ITarnVariables>();
    unsigned char area = 0;
    unsigned short type = 0;
    // S_FALSE tells the caller that the name was a symbol. The outputs are filled all the same,
    // from the operand behind it: Y2.1 gives area 1 and type 1.
    EXPECT_EQ(vars->SplitVariable("MOTOR", &area, &type, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(area, 1);
    EXPECT_EQ(type, 1);
}

TEST_F(OperandsTest, AbsoluteNameOfASymbolAndOfAnAbsoluteOperand) {
    ASSERT_TRUE(DefineSymbol("MOTOR RW10"));
    auto vars = As<ITarnVariables>();
    LPSTR text = nullptr;
    // Blanks around the name and its case do not matter, so "  motor " finds MOTOR and gives RW10.
    // A name that is already absolute is refused, and text is set to null rather than left at its
    // old value.
    EXPECT_EQ(vars->GetAbsoluteName("  motor ", &text), S_OK);
    EXPECT_EQ(Take(text), "RW10");
    EXPECT_EQ(vars->GetAbsoluteName("RW10", &text), E_INVALIDARG);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(vars->GetAbsoluteName("   ", &text), E_INVALIDARG);
    EXPECT_EQ(vars->GetAbsoluteName("", &text), E_INVALIDARG);
    EXPECT_EQ(vars->GetAbsoluteName("R1", nullptr), E_INVALIDARG);
    // The compile services' absolute name is this one.
    EXPECT_EQ(GetCompileServicesHost()->GetAbsoluteName("MOTOR", &text), S_OK);
    EXPECT_EQ(Take(text), "RW10");
}

TEST_F(VariablesTest, ForbiddenNamesAreTheKeywordsAfterTheHexDigits) {
    auto vars = As<ITarnVariables>();
    LPSTR text = nullptr;
    EXPECT_EQ(vars->GetForbiddenNames(&text), S_OK);
    const std::string names = Take(text);
    // The list must not contain the hex digit range, yet must reach the keywords such as END_IF.
    EXPECT_EQ(names.find("a..f,"), std::string::npos);
    EXPECT_NE(names.find("END_IF"), std::string::npos);
    EXPECT_EQ(vars->GetForbiddenNames(nullptr), E_INVALIDARG);
}

TEST_F(VariablesTest, ModuleListIsHandedOutOnlyWhenConfirmed) {
    auto config = As<ITarnPlcConfiguration>();
    // Starts non-null to show that the refused call writes null. The fake does not confirm until
    // the test sets confirm.
    LPSTR text = reinterpret_cast<LPSTR>(1);
    EXPECT_EQ(config->GetModuleList(&text), E_FAIL);
    EXPECT_EQ(text, nullptr);
    modules.confirm = true;
    modules.text = "[Modules]\r\nM1=IB-01\r\n";
    EXPECT_EQ(config->GetModuleList(&text), S_OK);
    EXPECT_EQ(Take(text), modules.text);
    // Two calls, two showings: the module list is put before the user even when the answer turns
    // out to be a refusal.
    EXPECT_EQ(modules.shown, 2);
    // A null output gives E_POINTER here, unlike GetForbiddenNames and GetAbsoluteName, which
    // answer E_INVALIDARG.
    EXPECT_EQ(config->GetModuleList(nullptr), E_POINTER);
}

} // namespace
