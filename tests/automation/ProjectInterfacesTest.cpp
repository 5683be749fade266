// ITarnProject, ITarnCompiler, ITarnDialogs and ITarnCpm of the application object over the project
// model, the compiler and a controller object, with a project-files window and a message catcher
// faked as forms.
#include "AppServicesFakes.h"
#include "EventSinks.h"
#include "compiler/CompileResults.h"
#include "compiler/KvTarnLibrary.h"
#include "compiler/adapter/XCompiler380.h"
#include "compiler/lookup/KvLookupTable.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvLibraries.h"
#include "projects/KvProgramIdentification.h"
#include "shell/KvFileTypeRegistry.h"

#include <fstream>
#include <tuple>

namespace {

// Drives the application object's project, compiler, dialog and central-unit interfaces and checks
// the result codes, the out values, the project model and the messages sent to the forms. The
// fixtures build on each other: ProjectTest adds two forms, CompilerTest the compile results and a
// compiler, CpmTest a controller object. Each SetUp runs its base first, and each TearDown undoes
// its own layer before its base. Switches such as removes, opens and allow make the fakes decline,
// which is how the tests reach the S_FALSE and refused paths.
class ProjectTest : public AppProjectTest {
protected:
    void SetUp() override {
        AppProjectTest::SetUp();
        // The project-files window adds what it is asked to and removes by position + 1.
        filesWindow = ui.AddForm("ProjectFiles", [this](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
            KvProject& project = GetCurrentProject();
            if (msg == appmsg::AddProjectFile) {
                const char* name = reinterpret_cast<const char*>(w);
                // A name already in the list is not inserted twice, but the form still answers 1.
                if (project.IndexOfFile(name) < 0)
                    project.Insert(KvPrjObject(name, false, false));
                return 1;
            }
            // Position 0 arrives as 1, hence the subtraction. With removes false the list stays as
            // it is, and RemoveFile is expected to answer S_FALSE.
            if (msg == appmsg::RemoveProjectFile && removes)
                project.Remove(static_cast<int>(w) - 1);
            return 0;
        });
        // Takes the file name from wParam and the line from lParam. The request is recorded even
        // when opens is false; only the answer changes, and OpenFile turns a zero answer into
        // S_FALSE.
        catcher = ui.AddForm("Catcher", [this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg != appmsg::OpenFileAtLine)
                return 0;
            opened.emplace_back(reinterpret_cast<const char*>(w), static_cast<int>(l));
            return opens ? 0x99 : 0;
        });
    }
    // Puts the entry straight into the model, so a test can choose the starting flags without
    // going through AddFile and the window.
    void AddEntry(const char* name, bool lib = false, bool generated = false) {
        GetCurrentProject().Insert(KvPrjObject(name, lib, generated));
    }
    // Broadcasts of the message, as one form (the project-files window) saw them.
    size_t Count(UINT msg) const {
        size_t n = 0;
        for (const auto& d : Sent(msg))
            n += d.form == filesWindow;
        return n;
    }
    // Binary mode writes the bytes as given. The library test needs that, because its trailer
    // holds the size and byte sums of exactly these strings.
    void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    HWND filesWindow = 0, catcher = 0;
    // A test clears one of these to make the matching form decline from then on.
    bool removes = true, opens = true;
    std::vector<std::pair<std::string, int>> opened;
};

TEST_F(ProjectTest, TheObjectAnswersEachServiceInterfaceWithItself) {
    const IID* iids[] = {&IID_ITarnApp,          &IID_ITarnRegisterCentre, &IID_ITarnOptionsStorageStreams,
                         &IID_ITarnDialogs,      &IID_ITarnProject,        &IID_ITarnCompiler,
                         &IID_ITarnVariables,    &IID_ITarnMessages,       &IID_ITarnProjectManager,
                         &IID_IKvControlPrjMngr, &IID_ITarnCpm,            &IID_ITarnTextEditor,
                         &IID_ITarnPlcConfiguration, &IID_IConnectionPointContainer, &IID_ITarnLanguage,
                         &IID_IKorvelPlcControl, &IID_IKorvelCommLoop};
    for (const IID* iid : iids) {
        // Any COM interface pointer may be held as IUnknown, so one pointer type serves the whole
        // table. SameObject then checks the identity behind it, not the address of the interface.
        platform::ComPtr<IUnknown> itf;
        ASSERT_EQ(app->QueryInterface(*iid, itf.GetVoidAddressOf()), S_OK);
        EXPECT_TRUE(platform::SameObject(itf.Get(), app.Get()));
    }
}

// S_FALSE tells that the file was there already, and the index is still delivered. The properties
// replace the old flags instead of adding to them: gen.st starts with the library mark and ends
// with the generated mark only. Both changes together send one WriteDirectives.
TEST_F(ProjectTest, AddFileOfAFileAlreadyThereMarksItGeneratedOnce) {
    AddEntry("main.kas");
    AddEntry("gen.st", true, false);
    auto project = As<ITarnProject>();
    int index = -1;
    EXPECT_EQ(project->AddFile((dir + "/gen.st").c_str(), pfpMachineGenerated, 0, &index), S_FALSE);
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(GetCurrentProject()[1].IsMachineGenerated());
    EXPECT_FALSE(GetCurrentProject()[1].IsIncludeToLib());
    EXPECT_EQ(Count(appmsg::WriteDirectives), 1u);
    // Nothing to change the second time: nothing sent.
    EXPECT_EQ(project->AddFile((dir + "/gen.st").c_str(), pfpMachineGenerated, 0, &index), S_FALSE);
    EXPECT_EQ(Count(appmsg::WriteDirectives), 1u);
}

// A new file answers S_OK with its position and is stored relative to the project folder, so
// dir/a.st becomes a.st. WriteDirectives goes out only when a flag differs: none for a.st without
// properties, one for b.st with the library mark, a second when that mark is taken away.
TEST_F(ProjectTest, AddFileOfANewFileByItsProperties) {
    auto project = As<ITarnProject>();
    int index = -1;
    EXPECT_EQ(project->AddFile((dir + "/a.st").c_str(), pfpNone, 0, &index), S_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(GetCurrentProject()[0].GetFlags(), 0u);
    EXPECT_EQ(Count(appmsg::WriteDirectives), 0u);
    EXPECT_STREQ(GetCurrentProject().FileAt(0), "a.st");
    EXPECT_EQ(project->AddFile((dir + "/b.st").c_str(), pfpGoesToLibrary, 0, &index), S_OK);
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(GetCurrentProject()[1].IsIncludeToLib());
    EXPECT_EQ(Count(appmsg::WriteDirectives), 1u);
    // Back to none: the library mark goes.
    EXPECT_EQ(project->AddFile((dir + "/b.st").c_str(), pfpNone, 0, &index), S_FALSE);
    EXPECT_FALSE(GetCurrentProject()[1].IsIncludeToLib());
    EXPECT_EQ(Count(appmsg::WriteDirectives), 2u);
}

TEST_F(ProjectTest, AddFileThatNoWindowTookFails) {
    // With the window gone nothing inserts the entry.
    ui.RemoveForm(filesWindow);
    auto project = As<ITarnProject>();
    // The start value 5 shows that a failed call writes -1 over it.
    int index = 5;
    EXPECT_EQ(project->AddFile((dir + "/a.st").c_str(), pfpNone, 0, &index), E_FAIL);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(GetCurrentProject().GetCount(), 0);
}

// The result code tells the state before the call: S_OK for set, S_FALSE for clear. Setting entry
// 1 to generated therefore answers S_FALSE although it succeeds.
TEST_F(ProjectTest, FlagSettersTellTheStateBeforeAndSendOnlyOnAChange) {
    AddEntry("a.st", false, true);
    AddEntry("b.st", true, false);
    auto project = As<ITarnProject>();
    struct Case {
        // A pointer to the member lets one table run both setters.
        HRESULT (ITarnProject::*set)(int, VARIANT_BOOL);
        int index;
        VARIANT_BOOL value;
        HRESULT result;
        // This is the running total since the test began, not the number for the case, so the rows
        // depend on their order. It goes 0, 0, 1 as entry 1 becomes generated, stays 1 because
        // that entry already had the library mark, reaches 2 with entry 0, and stays there for the
        // two bad indexes.
        size_t sent;
    } cases[] = {
        {&ITarnProject::SetFileMachineGenerated, 0, 1, S_OK, 0},     // as it is, set
        {&ITarnProject::SetFileMachineGenerated, 1, 0, S_FALSE, 0},  // as it is, clear
        {&ITarnProject::SetFileMachineGenerated, 1, -1, S_FALSE, 1}, // changed
        {&ITarnProject::SetFileGoesToLibrary, 1, 1, S_OK, 1},
        {&ITarnProject::SetFileGoesToLibrary, 0, 1, S_FALSE, 2},
        {&ITarnProject::SetFileGoesToLibrary, 2, 1, E_INVALIDARG, 2},
        {&ITarnProject::SetFileMachineGenerated, -1, 1, E_INVALIDARG, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((project.Get()->*c.set)(c.index, c.value), c.result) << c.index;
        EXPECT_EQ(Count(appmsg::WriteDirectives), c.sent) << c.index;
    }
    VARIANT_BOOL flag = 0;
    // The flag was set with -1 and comes back as 1.
    EXPECT_EQ(project->GetFileMachineGenerated(1, &flag), S_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(project->GetFileGoesToLibrary(0, &flag), S_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(project->GetFileGoesToLibrary(2, &flag), E_INVALIDARG);
    EXPECT_EQ(project->GetFileGoesToLibrary(0, nullptr), E_INVALIDARG);
}

// With three entries the valid indexes are 0 to 2, so 3 and -1 must be refused, for the target of
// a move as well as for its source.
TEST_F(ProjectTest, RemoveMoveAndOpenByIndex) {
    AddEntry("a.st");
    AddEntry("b.st");
    AddEntry("c.st");
    auto project = As<ITarnProject>();
    EXPECT_EQ(project->RemoveFile(3, 0), E_INVALIDARG);
    EXPECT_EQ(project->RemoveFile(-1, 0), E_INVALIDARG);
    EXPECT_EQ(project->MoveFile(0, 3, 0), E_INVALIDARG);
    EXPECT_EQ(project->OpenFile(3, 1), E_INVALIDARG);

    // The entry moves to its final position: a, b, c becomes b, c, a, and one change message
    // follows.
    EXPECT_EQ(project->MoveFile(0, 2, 0), S_OK);
    EXPECT_STREQ(GetCurrentProject().FileAt(2), "a.st");
    EXPECT_EQ(Count(appmsg::ProjectFilesChanged), 1u);

    // The index is turned back into a full path before the catcher gets it, together with the line
    // unchanged.
    EXPECT_EQ(project->OpenFile(2, 14), S_OK);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(dir + "/a.st", 14));
    opens = false;
    EXPECT_EQ(project->OpenFile(0, 1), S_FALSE);

    // The refused indexes above must not have sent a removal, so the message counted below belongs
    // to this one call.
    const auto remove = Sent(appmsg::RemoveProjectFile);
    EXPECT_TRUE(remove.empty());
    EXPECT_EQ(project->RemoveFile(0, -1), S_OK);
    ASSERT_EQ(Count(appmsg::RemoveProjectFile), 1u);
    // Index 0 travels as position 1, and the flag -1 is brought to 1 in lParam.
    EXPECT_EQ(Sent(appmsg::RemoveProjectFile)[0].wParam, 1u);
    EXPECT_EQ(Sent(appmsg::RemoveProjectFile)[0].lParam, 1);
    EXPECT_EQ(GetCurrentProject().GetCount(), 2);
    removes = false; // the user kept it
    // Two entries are left, so index 0 is valid, and S_FALSE can only mean that the list did not
    // shrink.
    EXPECT_EQ(project->RemoveFile(0, 1), S_FALSE);
}

// Each path in the list is complete and ends in \r\n, the last one too, and an entry in a
// subfolder keeps that part of its path. The project kind is told by the result code alone: S_OK
// for an IEC project, S_FALSE otherwise.
TEST_F(ProjectTest, ListsAndProjectKind) {
    AddEntry("a.st");
    AddEntry("sub/b.kas");
    auto project = As<ITarnProject>();
    LPSTR text = nullptr;
    EXPECT_EQ(project->GetFileList(&text), S_OK);
    EXPECT_EQ(Take(text), dir + "/a.st\r\n" + dir + "/sub/b.kas\r\n");
    EXPECT_EQ(project->IsIECProject(), S_FALSE);
    GetCurrentProject().SetIsIECProject(true);
    EXPECT_EQ(project->IsIECProject(), S_OK);
    EXPECT_EQ(project->LockQcfRemoveProtection(0), S_OK);
    EXPECT_FALSE(GetCurrentProject().IsSecurityLocked());
    EXPECT_EQ(project->LockQcfRemoveProtection(1), S_OK);
    EXPECT_TRUE(GetCurrentProject().IsSecurityLocked());
    EXPECT_EQ(project->GetLibraryList(&text), S_OK);
    EXPECT_EQ(Take(text), "");
}

// The library made here is a text body, then code, then a trailer with the body's size and the
// byte sums of both parts. The header is handed out only if the body still matches its sum.
TEST_F(ProjectTest, LibraryHeaderIsTheCheckedTextBody) {
    const std::string body = "(* lib *)\r\nFUNCTION F : INT END_FUNCTION\r\n";
    const std::string code = "LD R1\r\n";
    const auto trailer = MakeLibraryTrailer(static_cast<std::uint32_t>(body.size()),
                                            LibraryByteSum(body.data(), body.size()), 0,
                                            LibraryByteSum(code.data(), code.size()));
    Write(dir + "/good.klb", body + code + std::string(trailer.begin(), trailer.end()));
    // One letter changes and the length stays: 'l' (108) becomes 'X' (88), so the sum is 20 lower
    // than the trailer says. The size alone could not tell the two files apart.
    std::string damaged = body;
    damaged[3] = 'X';
    Write(dir + "/bad.klb", damaged + code + std::string(trailer.begin(), trailer.end()));
    auto project = As<ITarnProject>();
    LPSTR text = nullptr;
    EXPECT_EQ(project->GetLibraryHeader((dir + "/good.klb").c_str(), &text), S_OK);
    EXPECT_EQ(Take(text), body);
    EXPECT_EQ(project->GetLibraryHeader((dir + "/bad.klb").c_str(), &text), E_FAIL);
    // A failed call must leave null, so that the caller has nothing to free.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(project->GetLibraryHeader((dir + "/none.klb").c_str(), &text), E_FAIL);
    EXPECT_EQ(project->GetLibraryHeader(nullptr, &text), E_INVALIDARG);
    EXPECT_EQ(project->GetLibraryHeader("x", nullptr), E_INVALIDARG);
}

// A null file name takes the name from the program identification; otherwise the #program line of
// the main file is read. Either way it is cut to 16 characters, so the twenty letters A to T end
// at P.
TEST_F(ProjectTest, ProgramNameFromThePageOrTheMainFile) {
    auto compiler = As<ITarnCompiler>();
    // The identification is shared by the whole process, so it is copied here and put back before
    // the file cases.
    KvProgramIdentification saved = GetProgramIdentification();
    GetProgramIdentification().ProgramName = "ABCDEFGHIJKLMNOPQRST";
    LPSTR text = nullptr;
    EXPECT_EQ(compiler->GetProgramName(nullptr, &text), S_OK);
    EXPECT_EQ(Take(text), "ABCDEFGHIJKLMNOP");
    GetProgramIdentification() = saved;

    // The extension of the main file comes from the registry, which must know the built-in types
    // first.
    GetFileTypeRegistry().RegisterBuiltInTypes(false);
    const std::string mainExt = GetFileTypeExt(3);
    ASSERT_FALSE(mainExt.empty());
    // The directive is found in any letter case and after leading blanks, the name ends at the
    // next blank, and the first directive wins. #programX answers S_OK with an empty name, while a
    // file without any such directive gives E_INVALIDARG.
    struct Case {
        const char* text;
        HRESULT result;
        const char* name;
    } cases[] = {
        {"; head\r\n   #PROGRAM   Demo_1?@ ; comment\r\n#program Other\r\n", S_OK, "Demo_1?@"},
        {"#program\tVery_long_program_name\r\n", S_OK, "Very_long_progra"},
        {"#programX\r\n", S_OK, ""},
        {"#include x\r\n", E_INVALIDARG, ""},
    };
    for (const Case& c : cases) {
        Write(dir + "/other" + mainExt, c.text);
        // The path asked for ends in .kpr, but the text was written under the main extension, so
        // the call has to exchange the extension itself.
        EXPECT_EQ(compiler->GetProgramName((dir + "/other.kpr").c_str(), &text), c.result) << c.text;
        EXPECT_EQ(Take(text), c.name) << c.text;
    }
}

TEST_F(ProjectTest, ProgramDescriptionFromTheIdentification) {
    // Saved and restored as a whole, because the four fields set here would otherwise stay for the
    // tests that follow.
    KvProgramIdentification saved = GetProgramIdentification();
    GetProgramIdentification().ActionName = "Line 3";
    GetProgramIdentification().Programmer = "J. Novak";
    GetProgramIdentification().FirmName = "Firm";
    GetProgramIdentification().Copyright = "(c) 2026";
    LPSTR a = nullptr, p = nullptr, f = nullptr, c = nullptr;
    EXPECT_EQ(As<ITarnCompiler>()->GetProgramDescription(&a, &p, &f, &c), S_OK);
    EXPECT_EQ(Take(a), "Line 3");
    EXPECT_EQ(Take(p), "J. Novak");
    EXPECT_EQ(Take(f), "Firm");
    EXPECT_EQ(Take(c), "(c) 2026");
    GetProgramIdentification() = saved;
}

TEST_F(ProjectTest, RegisterFileExtensionBuildsThePattern) {
    auto dialogs = As<ITarnDialogs>();
    // The file types stay registered for the program's life: a repeated run registers names of its own.
    static int run = 0;
    // The letter runs from q to x and then starts again, so up to eight runs in one process get
    // patterns of their own.
    const std::string q = "K" + std::string(1, static_cast<char>('q' + run++ % 8));
    // The extension may come bare, with a dot or with "*.", and each form ends as "*.ext". The
    // keyword and declaration flags give the type a reserved-word list, the assembler-comment flag
    // marks it as having its own words, and the last row shows both combined.
    struct Case {
        std::string extension;
        SyntaxHighlightingProperties flags;
        std::string pattern;
        bool words, own;
    } cases[] = {
        {q + "1", fepNoSyntaxHighlight, "*." + q + "1", false, false},
        {"." + q + "2", fepTarnKeywords, "*." + q + "2", true, false},
        {"*." + q + "3", fepAsmComments, "*." + q + "3", false, true},
        {q + "4", static_cast<SyntaxHighlightingProperties>(fepAsmComments | fepIECDeclarations), "*." + q + "4", true,
         true},
    };
    for (const Case& c : cases) {
        ULONG cookie = 0;
        EXPECT_EQ(dialogs->RegisterFileExtension(c.extension.c_str(), "Plug-in files", 1, "IF THEN", c.flags, &cookie),
                  S_OK);
        // 255 stands for no slot, so a successful registration must stay below it.
        ASSERT_LT(cookie, 255u) << c.extension;
        EXPECT_EQ(GetFileTypeRegistry().Extensions(cookie), c.pattern);
        EXPECT_EQ(GetFileTypeRegistry().Description(cookie), "Plug-in files");
        EXPECT_TRUE(GetFileTypeRegistry().IsListedAsSource(cookie));
        EXPECT_EQ(GetFileTypeRegistry().ReservedWords(cookie) != nullptr, c.words) << c.extension;
        // Null and empty differ here: the list exists for these types but holds no entry.
        if (c.words) {
            EXPECT_TRUE(GetFileTypeRegistry().ReservedWords(cookie)->empty());
        }
        EXPECT_EQ(GetFileTypeRegistry().HasOwnReservedWords(cookie), c.own) << c.extension;
    }
    // The same pattern again finds no slot.
    ULONG cookie = 0;
    // Only the case of the first letter differs from the first pattern, which shows that patterns
    // are compared without regard to case.
    const std::string again = "k" + q.substr(1) + "1";
    EXPECT_EQ(dialogs->RegisterFileExtension(again.c_str(), "again", 0, nullptr, fepNoSyntaxHighlight, &cookie), S_FALSE);
    EXPECT_EQ(cookie, 255u);
    EXPECT_EQ(dialogs->GetSaveBeforeCompileOption(), S_FALSE);
    commands.saveBeforeCompile = true;
    EXPECT_EQ(dialogs->GetSaveBeforeCompileOption(), S_OK);
}

// The compile results are made before the compiler and freed after it. The compiler member is only
// borrowed: DeleteXCompiler380 ends the object's life, so the pointer must not be used after
// TearDown.
class CompilerTest : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        NewCompileResults();
        compiler = NewXCompiler380(false);
    }
    void TearDown() override {
        DeleteXCompiler380();
        FreeCompileResults();
        ProjectTest::TearDown();
    }
    XCompiler380* compiler = nullptr;
};

TEST_F(CompilerTest, OperandDescriptions) {
    ASSERT_TRUE(DefineSymbol("MOTOR XW2"));
    ASSERT_TRUE(DefineSymbol("LAMP Y1.5"));
    ASSERT_TRUE(DefineSymbol("COUNT 5"));
    auto itf = As<ITarnCompiler>();
    // The area is the character code of the operand's first letter: 88 for X, 89 for Y, 82 for R.
    // The length is in bytes, with 0 for a single bit such as X0.1. A constant has area 0 and
    // modifier 3 and carries its value in the length, so COUNT+2 with COUNT 5 gives 7. Leading
    // blanks are skipped, and motor finds MOTOR.
    struct Case {
        const char* name;
        HRESULT result;
        int area, modifier, length;
    } cases[] = {
        {"XW2", S_OK, 88, 0, 2},   {"  X0.1", S_OK, 88, 0, 0}, {"RF4", S_OK, 82, 2, 4},
        {"R10", S_OK, 82, 0, 1},   {"RL8", S_OK, 82, 0, 4},    {"motor", S_OK, 88, 0, 2},
        {"LAMP", S_OK, 89, 0, 0},  {"COUNT+2", S_OK, 0, 3, 7}, {"NOSUCH", S_FALSE, 0, 0, -1},
    };
    for (const Case& c : cases) {
        // The odd start value shows that all three are written in every case, for the unknown name
        // as well.
        int area = -7, modifier = -7, length = -7;
        EXPECT_EQ(itf->GetOperDescr(c.name, &area, &modifier, &length), c.result) << c.name;
        EXPECT_EQ(area, c.area) << c.name;
        EXPECT_EQ(modifier, c.modifier) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
    }
    // The compile services ask the same.
    int area = 0, modifier = 0, length = 0;
    EXPECT_EQ(GetCompileServicesHost()->GetOperDescr("MOTOR", &area, &modifier, &length), S_OK);
    EXPECT_EQ(area, 88);
}

TEST_F(CompilerTest, CompiledStateBuildCountsAndTexts) {
    auto itf = As<ITarnCompiler>();
    // The start value 5 shows that the flag is cleared even when the call fails.
    VARIANT_BOOL ok = 5;
    EXPECT_EQ(itf->GetProgramCompiledOK(&ok), E_FAIL);
    EXPECT_EQ(ok, 0);
    commands.compiled = true;
    EXPECT_EQ(itf->GetProgramCompiledOK(&ok), S_OK);
    EXPECT_EQ(ok, 0); // no program image
    EXPECT_EQ(itf->GetProgramCompiledOK(nullptr), E_INVALIDARG);

    // The counts come from the compiler object, while the result code follows the build command. A
    // failed build therefore answers S_FALSE and still delivers both numbers, warnings first.
    compiler->m_nErrors = 2;
    compiler->m_nWarnings = 3;
    commands.buildSucceeds = false;
    int warnings = -1, errors = -1;
    EXPECT_EQ(itf->Compile(&warnings, &errors), S_FALSE);
    EXPECT_EQ(commands.builds, 1);
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(warnings, 3);
    commands.buildSucceeds = true;
    EXPECT_EQ(itf->Compile(&warnings, &errors), S_OK);

    // A warning goes to the current messages window and counts.
    EXPECT_EQ(itf->SendError(0, "/p/x.st", "[ST]", "odd", 1, 2), S_OK);
    EXPECT_EQ(compiler->m_nWarnings, 4);
    EXPECT_EQ(messages.windows[0].lines.size(), 1u);

    LPSTR text = nullptr;
    EXPECT_EQ(itf->GetMessageString(-1, &text), S_FALSE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(itf->GetMessageString(10700, &text), S_OK);
    EXPECT_EQ(Take(text), GetMsgStr(10700));
}

// The interface reaches the controller through the global plc, which does not own it. TearDown
// clears plc before the object is destroyed, so the global never points to a dead controller.
class CpmTest : public CompilerTest {
protected:
    void SetUp() override {
        CompilerTest::SetUp();
        controller = std::make_unique<TPlcClass>();
        plc = controller.get();
    }
    void TearDown() override {
        plc = nullptr;
        controller.reset();
        CompilerTest::TearDown();
    }
    std::unique_ptr<TPlcClass> controller;
};

TEST_F(CpmTest, CentralUnitOfTheCompilerUnknownIsReportedAs380D) {
    auto cpm = As<ITarnCpm>();
    tagEnumCpmType type = cpm380A;
    // -1 is no known type. The variable starts as cpm380A, so cpm380D must have been written by
    // the call.
    compiler->m_CpmOptions.type = -1;
    EXPECT_EQ(cpm->GetCpm(&type), S_OK);
    EXPECT_EQ(type, cpm380D);
    compiler->m_CpmOptions.type = cpm240G;
    EXPECT_EQ(cpm->GetCpm(&type), S_OK);
    EXPECT_EQ(type, cpm240G);
}

// Failure has two levels. With neither system nor unit known the call itself fails; with only the
// unit known it answers S_OK but reports success 0 and leaves the system at 0.
TEST_F(CpmTest, SetSystemAndCpm) {
    auto cpm = As<ITarnCpm>();
    VARIANT_BOOL success = 1;
    EXPECT_EQ(cpm->SetSystemAndCpm(tsSystemUnknown, cpmTypeUnknown, -1, &success), E_INVALIDARG);
    EXPECT_EQ(success, 0);
    // Set back to 1, so that the 0 expected next must come from the second call.
    success = 1;
    EXPECT_EQ(cpm->SetSystemAndCpm(tsSystemUnknown, cpm380D, -1, &success), S_OK);
    EXPECT_EQ(success, 0);
    EXPECT_EQ(plc->SystemType, 0);
    // Offline the system changes without a reconnection.
    EXPECT_EQ(cpm->SetSystemAndCpm(tsLM240, cpm240C, 4096, &success), S_OK);
    EXPECT_EQ(success, 1);
    tagEnumVaskSystem system = tsSystemUnknown;
    EXPECT_EQ(cpm->GetSystem(&system), S_OK);
    EXPECT_EQ(system, tsLM240);
    // Without a connection the connected system is the one just set, and GetHowRealised tells that
    // there is no link.
    EXPECT_EQ(cpm->GetConnectedSystem(&system), S_OK);
    EXPECT_EQ(system, tsLM240);
    tagEnumPlcConnection how = plcConSimul;
    EXPECT_EQ(cpm->GetHowRealised(&how), S_OK);
    EXPECT_EQ(how, plcConNone);
}

// Plays a plug-in that can veto a change through allow and keeps each change it is told of as
// system, unit and memory.
class CpmSink final : public platform::ComObject<ITarnCpmEvents> {
public:
    HRESULT OnCanChangeCpm(tagEnumVaskSystem, tagEnumCpmType, LONG, VARIANT_BOOL* can) override {
        *can = allow ? 1 : 0;
        return S_OK;
    }
    HRESULT OnCpmChanged(tagEnumVaskSystem system, tagEnumCpmType cpm, LONG memory) override {
        changed.push_back({system, cpm, static_cast<int>(memory)});
        return S_OK;
    }
    HRESULT OnMemoTablesEnabled(VARIANT_BOOL* on) override {
        *on = 0;
        return S_OK;
    }
    bool allow = true;
    std::vector<std::tuple<int, int, int>> changed;
};

// A refusal is not an error: the call answers S_OK with success 0, the controller keeps its
// system, and no sink hears of a change. The same call goes through once allow is set, and then
// the sink is told exactly once, with the values passed in.
TEST_F(CpmTest, TheCentralUnitSinksMayRefuseAndAreToldOfTheChange) {
    auto sink = platform::MakeComObject<CpmSink>();
    ULONG cookie = 0;
    auto points = As<IConnectionPointContainer>();
    platform::ComPtr<IConnectionPoint> point;
    ASSERT_EQ(points->FindConnectionPoint(IID_ITarnCpmEvents, point.GetAddressOf()), S_OK);
    ASSERT_EQ(point->Advise(sink->Identity(), &cookie), S_OK);
    auto cpm = As<ITarnCpm>();
    VARIANT_BOOL success = 1;
    sink->allow = false;
    EXPECT_EQ(cpm->SetSystemAndCpm(tsQL380, cpm380M, 100, &success), S_OK);
    EXPECT_EQ(success, 0);
    EXPECT_EQ(plc->SystemType, 0);
    EXPECT_TRUE(sink->changed.empty());
    sink->allow = true;
    EXPECT_EQ(cpm->SetSystemAndCpm(tsQL380, cpm380M, 100, &success), S_OK);
    EXPECT_EQ(success, 1);
    EXPECT_EQ(plc->SystemType, tsQL380);
    ASSERT_EQ(sink->changed.size(), 1u);
    EXPECT_EQ(sink->changed[0], std::make_tuple(int(tsQL380), int(cpm380M), 100));
    // The sink must leave the connection point before the test ends, as the point was given a
    // reference to it.
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(CpmTest, DataboxSizeAndRestartKind) {
    auto cpm = As<ITarnCpm>();
    EXPECT_EQ(cpm->SetDataboxSize(512), S_OK);
    int size = 0;
    EXPECT_EQ(cpm->GetDataboxSize(&size), S_OK);
    EXPECT_EQ(size, 512);
    EXPECT_EQ(cpm->SetPlcRunType(plcRunCold), S_OK);
    // The restart kind is passed on to the controller page, once and unchanged.
    EXPECT_EQ(plcPage.written, std::vector<int>{plcRunCold});
    EXPECT_EQ(cpm->Reserved7(), E_NOTIMPL);
}

} // namespace
