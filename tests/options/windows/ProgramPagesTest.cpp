// The program's identification, central-unit and compiler pages in the real project manager, used as
// a user uses them: a group of two projects, the first one current, its main file rewritten by the
// main window's handling of the directive messages (a stand-in form runs the real handler).
#include "options/windows/TKvCompilerOptionsDlg.h"
#include "options/windows/TKvCpmOptionsDlg.h"
#include "options/windows/TKvProgramOptionsForm.h"

#include "automation/CKorvel.h"
#include "automation/KvAppEnvironment.h"
#include "automation/KvFireFunctions.h"
#include "automation/KvPrjMngrRegistries.h"
#include "compiler/adapter/XCompiler380.h"
#include "kvutils/KvMsgTable.h"
#include "options/KvCompilerPageValues.h"
#include "platform/com/ClassObjects.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TForm.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvMainFileDirectives.h"
#include "projects/KvMainFileEditorMessages.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProject.h"
#include "projects/PlcProjectFile.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "shell/windows/TKvDirectoriesBuilderDlg.h"
#include "support/QtWindowsEnvironment.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The main window's part here: the directive messages handled as the main window handles them.
class DirectiveWindow final : public TForm {
public:
    // Number of write requests received. Tests compare it before and after a step to tell a page
    // that stored something from one that found nothing changed.
    int writes = 0;

protected:
    void WndProc(TMessage& message) override {
        // Counted before the handler runs, so a request counts whatever the handler does with it.
        // Messages the handler does not take go on to TForm.
        if (message.Msg == WM_KV_WRITE_MAIN_FILE_DIRECTIVES)
            ++writes;
        if (!HandleMainFileDirectiveMessage(Handle(), message.Msg, message.WParam))
            TForm::WndProc(message);
    }
};

// One message box that was asked for, with its flags and owner, so that tests can check the
// buttons, the icon and the window it belongs to.
struct Box {
    std::string text;
    UINT type;
    HWND owner;
};

class ProgramPages : public ::testing::Test {
protected:
    // Order matters here: the compiler and the options come before the pages that load from them,
    // the files before the group that lists them, and the current project before its main file is
    // read. The counters are cleared last. If an ASSERT fails on the way, TearDown still runs, and
    // deleting a form that is still null does nothing.
    void SetUp() override {
        windowstest::UseLanguage(LANG_ID_ENGLISH);
        // Each box is recorded and then answered from the queue, one answer for one box. With an
        // empty queue the answer is Yes where there is a Yes button in the set, otherwise OK.
        platform::SetMessageBoxResponder([this](HWND owner, const std::string& text, const std::string&, UINT type) {
            boxes.push_back({text, type, owner});
            if (answers.empty())
                return (type & 0xF) == MB_YESNO || (type & 0xF) == MB_YESNOCANCEL ? IDYES : IDOK;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
        factory = platform::MakeComObject<CKorvelFactory>();
        ASSERT_EQ(CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &classCookie),
                  S_OK);
        SetKvAppEnvironment({});
        NewXCompiler380(false);
        // The options and the library settings are shared by the whole process; starting from
        // known values keeps one test from influencing the next.
        Compiler380::GetDefaultCpmOptions(GetProjectCpmOptions());
        GetLibrarySettings() = {};
        plc = std::make_unique<TPlcClass>();
        directives = std::make_unique<DirectiveWindow>();

        // Group G: P1 (current) and P2, each with its main file.
        std::string group = "[ProjectGroup]\r\n";
        // For P1 this makes the folder G/P1, the group line P1/P1.plc and the main file
        // G/P1/P1.kak. The folder must come first, as an output stream does not create
        // directories.
        for (const char* p : {"P1", "P2"}) {
            std::filesystem::create_directories(folder.file(std::string("G/") + p));
            group += std::string(p) + "/" + p + ".plc\r\n";
            Write(std::string(p), "; the program\r\n#program " + std::string(p) + " , V1.0\r\n\r\nP 0\r\nE 0\r\n");
        }
        std::ofstream(folder.file("G.kpr"), std::ios::binary) << group;
        ASSERT_TRUE(WritePlcFileHeader(0, Project("P1")));
        ASSERT_TRUE(WritePlcFileHeader(0, Project("P2")));

        form = new TKvPrjMngrForm;
        form->resize(900, 600);
        form->show();
        QApplication::setActiveWindow(form);
        roots = platform::MakeComObject<IKvInvisibleHolders>();
        // The group is fetched through the callback when the page needs it, so it is the group
        // loaded below and not the empty one of this moment.
        program = new TKvProgramOptionsForm(form, [this]() -> const KvProjectGroup* { return &form->Group(); });
        cpm = new TKvCpmOptionsDlg(form);
        compiler = new TKvCompilerOptionsDlg(form, [this] { return plc.get(); });
        form->Group().LoadGroupFile(folder.file("G.kpr"));
        form->Group().SetCurProject(0, false);
        GetCurrentProject().SetPrjFile(Project("P1").c_str(), false);
        // The message carries no path, so the handler finds the main file through the current
        // project set just before. This fills the identification from P1, which the program page
        // shows later.
        ASSERT_TRUE(HandleMainFileDirectiveMessage(directives->Handle(), WM_KV_READ_MAIN_FILE_DIRECTIVES, 1));
        ShowValueNodes(true);
        // Writes and boxes from the preparation must not count, so the tests start from zero.
        directives->writes = 0;
        boxes.clear();
    }
    // The form goes first, because its pages use the compiler, the directive window and plc. After
    // that the process-wide state is put back: registries, environment, current project,
    // identification and file owners.
    void TearDown() override {
        delete form;
        EXPECT_TRUE(program.isNull());
        roots.Reset();
        directives.reset();
        ClearPrjMngrRegistries();
        CoRevokeClassObject(classCookie);
        factory.Reset();
        SetKvAppEnvironment({});
        platform::ClearMessageBoxResponder();
        GetCurrentProject().Clear(true);
        GetProgramIdentification().Reset();
        DeleteXCompiler380();
        // Freed after the form, since the compiler page's callback returns this pointer.
        plc.reset();
        ResetProjectFileOwners();
    }
    std::string Project(const std::string& p) const { return folder.file("G/" + p + "/" + p + ".plc"); }
    std::string MainFile(const std::string& p) const { return folder.file("G/" + p + "/" + p + ".kak"); }
    // Binary mode keeps the line ends exactly as given; text mode on Windows would turn the \n of
    // \r\n into another \r\n. The stream is a temporary, so the file is closed when the statement
    // ends and can be read straight away.
    void Write(const std::string& p, const std::string& text) const {
        std::ofstream(MainFile(p), std::ios::binary) << text;
    }
    std::string Read(const std::string& p) const {
        std::ifstream in(MainFile(p), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void ShowValueNodes(bool show) {
        form->LM_ShowValueNodes->setChecked(show);
        form->UpdateTree(false);
    }
    // Looked up by cookie at each call, so it stays right after UpdateTree has rebuilt the items.
    QTreeWidgetItem* PageItem(TKvOptionPage* page) const {
        return form->ItemOf(form->FindNodeWithData(page->NodeCookie(0)));
    }
    // Selecting a page also leaves the one shown before, which makes that one store its values.
    // Many tests open another page only for this effect.
    void Open(TKvOptionPage* page) { form->TheTree->setCurrentItem(PageItem(page)); }
    // Counts value nodes from 1, because index 0 is the page itself: index 5 reads child 4. The
    // result "-" means that the page or the node is not in the tree, which an empty string could
    // not tell from a node without text.
    std::string NodeText(TKvOptionPage* page, int index) const {
        QTreeWidgetItem* item = PageItem(page);
        return item && index - 1 < item->childCount() ? item->child(index - 1)->text(0).toStdString() : "-";
    }
    // Selecting the old content first makes the typed text replace it. Real key strokes are sent,
    // so the field's key handling and change signals run as they do for a user.
    static void Type(QSpinBox* field, const char* text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    static void Type(QLineEdit* field, const char* text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // The index counts from 1 as in NodeText, but here the node has to exist. It becomes the
    // current item before the click, so the page is entered if it was not.
    void DoubleClickNode(TKvOptionPage* page, int index) {
        QTreeWidgetItem* node = PageItem(page)->child(index - 1);
        form->TheTree->setCurrentItem(node);
        windowstest::DoubleClick(form->TheTree->viewport(), form->TheTree->visualItemRect(node).center());
    }

    TempFolder folder{"korvel-progpages"};
    platform::ComPtr<IClassFactory> factory;
    DWORD classCookie = 0;
    std::unique_ptr<TPlcClass> plc;
    std::unique_ptr<DirectiveWindow> directives;
    TKvPrjMngrForm* form = nullptr;
    platform::ComPtr<IKvInvisibleHolders> roots;
    QPointer<TKvProgramOptionsForm> program;
    QPointer<TKvCpmOptionsDlg> cpm;
    QPointer<TKvCompilerOptionsDlg> compiler;
    // Boxes in the order they appeared; tests clear nothing between steps, so the count covers
    // everything since SetUp.
    std::vector<Box> boxes;
    // Answers for the coming boxes, first in, first out. One that is not used up waits for the
    // next box.
    std::deque<int> answers;
};

// ---- the central-unit page

TEST_F(ProgramPages, CpmUnchangedOrChangedBackWritesNothingAChangeWritesTheLine) {
    // Entered and left without an edit: the values read back from the controls equal the stored
    // ones, so no write is requested.
    Open(cpm);
    Open(compiler);
    EXPECT_EQ(directives->writes, 0);
    Open(cpm);
    cpm->OutBlkItems[1]->click();
    EXPECT_TRUE(form->ApplyBtn->isEnabled());
    // Back to the first choice. Apply was enabled by the click before, yet leaving writes nothing,
    // so the decision rests on comparing the values and not on whether something was touched.
    cpm->OutBlkItems[0]->click();
    Open(compiler);
    EXPECT_EQ(directives->writes, 0);
    EXPECT_EQ(Read("P1").find("AlarmTime = 200"), std::string::npos);

    Open(cpm);
    Type(cpm->FirstAlarmVal, "200");
    EXPECT_EQ(NodeText(cpm, 5), "First warning: 200 ms");
    Open(compiler);
    EXPECT_EQ(directives->writes, 1);
    // The option is kept in units of ten milliseconds, while the field and the main file use
    // milliseconds: 200 becomes 20.
    EXPECT_EQ(GetProjectCpmOptions().firstAlarm, 20);
    EXPECT_NE(Read("P1").find("#useoption AlarmTime = 200"), std::string::npos) << Read("P1");
}

TEST_F(ProgramPages, CpmTypeFourWithAZoneOf1000AsksAndYesGivesTheBound) {
    // Set straight in the options, so the value is already too long for type 4 when the page is
    // entered.
    GetProjectCpmOptions().remanentZone = 1000;
    FireCpmChanged(tsRX105, static_cast<tagEnumCpmType>(4), 0);
    EXPECT_EQ(GetProjectCpmOptions().type, 4);
    EXPECT_EQ(directives->writes, 1); // the main file carries the new type
    Open(cpm);
    // Entering alone raises the question. The queue is empty, so the default answer Yes applies
    // and the field drops from 1000 to 512.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Length of register remanent zone 1000 is greater than max. possible value 512.\n"
                             "Correct it to the max. enabled value?");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(cpm->BackupRegsVal->value(), 512);
    EXPECT_EQ(cpm->CpmTypeL->text().toStdString(), "CPM type:  D");
    // No keeps the long value, and leaving gives it back unchanged.
    Open(compiler);
    // Leaving the page has stored the corrected value, so the long one is put back to bring up the
    // question a second time.
    GetProjectCpmOptions().remanentZone = 1000;
    answers = {IDNO};
    Open(cpm);
    EXPECT_EQ(cpm->BackupRegsVal->value(), 1000);
    // Counted from here, so the writes of the Yes path play no part in the comparison.
    const int writes = directives->writes;
    Open(compiler);
    EXPECT_EQ(directives->writes, writes);
}

TEST_F(ProgramPages, CpmSixToTwoWithSummerTimeHidesTheBoxAndTheNextLeavingStoresOff) {
    // Set before the project is reported as opened with type 6, one of the two types that have the
    // summer-time box.
    GetProjectCpmOptions().autoSummerTime = 1;
    FireProjectOpened(static_cast<tagEnumCpmType>(6));
    Open(cpm);
    EXPECT_TRUE(cpm->SummerTimeAutoCB->isVisible());
    EXPECT_TRUE(cpm->SummerTimeAutoCB->isChecked());
    EXPECT_EQ(PageItem(cpm)->childCount(), 8);
    Open(compiler);
    FireCpmChanged(tsRX105, static_cast<tagEnumCpmType>(2), 0);
    Open(cpm);
    // isVisibleTo asks whether the box is hidden within the page, whatever the state of the
    // windows around it; isVisible would also be false just because the page is not shown.
    EXPECT_FALSE(cpm->SummerTimeAutoCB->isVisibleTo(cpm));
    const int writes = directives->writes;
    // The user touched nothing, but a hidden box counts as off, so the stored 1 becomes 0 and
    // exactly one write follows.
    Open(compiler);
    EXPECT_EQ(GetProjectCpmOptions().autoSummerTime, 0);
    EXPECT_EQ(directives->writes, writes + 1);
    // Seven value nodes for a type other than 6 and 7.
    form->UpdateTree(false);
    EXPECT_EQ(PageItem(cpm)->childCount(), 7);
}

TEST_F(ProgramPages, CpmDefaultClampedTimesAndTheStartNode) {
    // Four values are moved away from the defaults, so the comparison of the whole structure below
    // can succeed only if the button reset them.
    GetProjectCpmOptions().protectedTables = 1;
    GetProjectCpmOptions().startMode = 0;
    GetProjectCpmOptions().outputBlocking = 2;
    GetProjectCpmOptions().firstAlarm = 40;
    Open(cpm);
    cpm->DefaultBtn->click();
    // The defaults are stored when the page is left.
    Open(compiler);
    CpmOptions defaults;
    Compiler380::GetDefaultCpmOptions(defaults);
    EXPECT_EQ(GetProjectCpmOptions(), defaults);
    EXPECT_EQ(GetProjectCpmOptions().firstAlarm, 15);
    EXPECT_EQ(GetProjectCpmOptions().maxCycle, 25);
    EXPECT_EQ(GetProjectCpmOptions().startMode, 1);

    // Times outside what the compiler takes are stored clamped, and the page says so.
    Open(cpm);
    // 50 ms lies under the lower bound of 100 ms, so 10 is stored; 3000 ms further down lies over
    // the upper bound of 2550 ms and gives 255.
    Type(cpm->FirstAlarmVal, "50");
    EXPECT_TRUE(cpm->TimeRangeL->isVisibleTo(cpm));
    EXPECT_EQ(cpm->TimeRangeL->text().toStdString(), "The compiler takes 100 to 2550 ms: 50 ms is stored as 100 ms.");
    Open(compiler);
    EXPECT_EQ(GetProjectCpmOptions().firstAlarm, 10);
    Open(cpm);
    // On entering again the field is loaded from the clamped value, which is within the range, so
    // the note is gone.
    EXPECT_FALSE(cpm->TimeRangeL->isVisibleTo(cpm));
    Type(cpm->FirstAlarmVal, "3000");
    Open(compiler);
    EXPECT_EQ(GetProjectCpmOptions().firstAlarm, 255);

    // A double click on "PLC start" switches warm and cold; on a time it focuses the field.
    Open(cpm);
    // The default stored above is start mode 1, so the double click on node 3 switches to the
    // other choice, index 0, which is the warm start.
    DoubleClickNode(cpm, 3);
    EXPECT_TRUE(cpm->PlcStartItems[0]->isChecked());
    EXPECT_EQ(NodeText(cpm, 3), "PLC restart: Warm");
    DoubleClickNode(cpm, 5);
    EXPECT_EQ(QApplication::focusWidget(), cpm->FirstAlarmVal);
}

// ---- the compiler page

TEST_F(ProgramPages, CompilerOnlineChangesForceTheRegisterMap) {
    // Clears only the map bit, so the checked box below can come only from the online changes.
    TheCompiler380->m_nOptions &= ~Compiler380::optMap;
    plc->RequestOnlineChanges = true;
    Open(compiler);
    // Eleven value nodes: the masked-library node is registered but never in the tree.
    EXPECT_EQ(PageItem(compiler)->childCount(), 11);
    EXPECT_EQ(PageItem(compiler)->text(0).toStdString(), "Compiler");
    EXPECT_TRUE(compiler->RegMapCB->isChecked());
    EXPECT_FALSE(compiler->RegMapCB->isEnabled());
    // No click was made: the forced state reaches the compiler options just by leaving the page.
    Open(cpm);
    EXPECT_NE(TheCompiler380->m_nOptions & Compiler380::optMap, 0u);
}

TEST_F(ProgramPages, CompilerRemanentZoneControls) {
    // Starts with both zone bits set and mode 2, so the controls are enabled and the compatible
    // setting has something to override.
    TheCompiler380->m_nOptions |= Compiler380::optRemZoneFromOptions | Compiler380::optRecompileRemZone;
    TheCompiler380->m_nRemZoneMode = 2;
    Open(compiler);
    EXPECT_TRUE(compiler->AutoRecompileCB->isEnabled());
    // Switching the compatible zone on selects the first choice and disables both the setting and
    // the recompile box.
    compiler->CompatibleRemanZoneCB->click();
    EXPECT_TRUE(compiler->RemanentZoneItems[0]->isChecked());
    EXPECT_FALSE(compiler->RemanentZoneSettingRB->isEnabled());
    EXPECT_FALSE(compiler->AutoRecompileCB->isEnabled());
    // Switching it off again selects the second choice and enables the setting, so the override is
    // not a one-way step.
    compiler->CompatibleRemanZoneCB->click();
    EXPECT_TRUE(compiler->RemanentZoneItems[1]->isChecked());
    EXPECT_TRUE(compiler->RemanentZoneSettingRB->isEnabled());
    // Manual clears and disables the recompile box; leaving stores bit 5 clear.
    compiler->RemanentZoneItems[0]->click();
    EXPECT_FALSE(compiler->AutoRecompileCB->isChecked());
    EXPECT_FALSE(compiler->AutoRecompileCB->isEnabled());
    Open(cpm);
    EXPECT_EQ(TheCompiler380->m_nOptions & Compiler380::optRecompileRemZone, 0u);
    // Storing changes the bits one by one: the recompile bit goes, while this one, which the page
    // still shows as chosen, remains.
    EXPECT_NE(TheCompiler380->m_nOptions & Compiler380::optRemZoneFromOptions, 0u);
    EXPECT_EQ(TheCompiler380->m_nRemZoneMode, 0);
}

TEST_F(ProgramPages, CompilerPathFromTheFolderListDialog) {
    Open(compiler);
    EXPECT_EQ(compiler->PathE->text().toStdString(), "$(KORVEL);$(KORVEL)Usi");
    std::string shown;
    // Has to be arranged before the click on PathBtn, because that click returns only when the
    // modal dialog is closed. The function then works the dialog from inside its event loop.
    windowstest::WhenModal([&shown](QWidget* modal) {
        auto* dialog = qobject_cast<TKvDirectoriesBuilderDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        shown = dialog->GetDirectories();
        QTest::keyClicks(dialog->CurLine, "Inc");
        dialog->AddBtn->click();
        dialog->OkBtn->click();
    });
    compiler->PathBtn->click();
    // The dialog starts with the page's current list, and the added line is joined to it by a
    // semicolon.
    EXPECT_EQ(shown, "$(KORVEL);$(KORVEL)Usi");
    EXPECT_EQ(compiler->PathE->text().toStdString(), "$(KORVEL);$(KORVEL)Usi;Inc");
    EXPECT_EQ(NodeText(compiler, 1), "Subdirectories: $(KORVEL);$(KORVEL)Usi;Inc");
    Open(cpm);
    // The compiler gets the new list only when the page is left; until then just the field and its
    // node have it.
    EXPECT_EQ(TheCompiler380->GetIncludeDirs(), "$(KORVEL);$(KORVEL)Usi;Inc");
}

TEST_F(ProgramPages, CompilerCrossReferencesAskNoClearsCancelKeeps) {
    TheCompiler380->m_nOptions &= ~Compiler380::optXrefs;
    Open(compiler);
    EXPECT_EQ(NodeText(compiler, 10), "Cross references: No");
    // No takes the tick back, so box and node text end as they began.
    answers = {IDNO};
    compiler->CrossReferencesCB->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNOCANCEL | MB_ICONQUESTION));
    EXPECT_NE(boxes[0].text.find("cross references generation"), std::string::npos);
    EXPECT_FALSE(compiler->CrossReferencesCB->isChecked());
    EXPECT_EQ(NodeText(compiler, 10), "Cross references: No");
    // Cancel leaves the tick in place, unlike No, and leaving the page then sets the option bit.
    answers = {IDCANCEL};
    compiler->CrossReferencesCB->click();
    EXPECT_TRUE(compiler->CrossReferencesCB->isChecked());
    EXPECT_EQ(NodeText(compiler, 10), "Cross references: Yes");
    Open(cpm);
    EXPECT_NE(TheCompiler380->m_nOptions & Compiler380::optXrefs, 0u);
}

TEST_F(ProgramPages, CompilerLibrarySettingsGoWithTheGroupAndTheType) {
    const std::string group = folder.file("G.kpr");
    std::filesystem::create_directories(folder.file("G/G"));
    // The group folder chosen, the group saved and read again.
    FireCpmChanged(tsRX105, static_cast<tagEnumCpmType>(7), 0);
    Open(compiler);
    EXPECT_TRUE(compiler->LibrariesGB->isVisible());
    compiler->PrjGroupLibRB->click();
    compiler->LibCryptCB->click();
    EXPECT_EQ(NodeText(compiler, 11), "Created library store to: Project group directory");
    // The choice is in the settings right after the click, with no Apply and no leaving, which
    // lets the group file be written at once.
    EXPECT_FALSE(GetLibrarySettings().korvelLibDir);
    ASSERT_TRUE(WriteGroupOptionsFile(0, group));
    // The settings are reset and the other folder is clicked, so the values checked after the read
    // can come only from the file.
    GetLibrarySettings() = {};
    compiler->KorvelLibDirRB->click();
    // Reading also renews the controls of the page that is open at the moment.
    ASSERT_TRUE(ReadGroupOptionsFile(0, group));
    EXPECT_TRUE(compiler->PrjGroupLibRB->isChecked());
    EXPECT_TRUE(compiler->LibCryptCB->isChecked());
    EXPECT_FALSE(GetLibrarySettings().korvelLibDir);

    // Without the section: the product's folder, the masking as it was; with it but without "crypt":
    // the masking off.
    std::ofstream(folder.file("G/G.cfg"), std::ios::binary) << "[common]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/common]\r\n";
    ASSERT_TRUE(ReadGroupOptionsFile(0, group));
    EXPECT_TRUE(compiler->KorvelLibDirRB->isChecked());
    EXPECT_TRUE(compiler->LibCryptCB->isChecked());
    std::ofstream(folder.file("G/G.cfg"), std::ios::binary)
        << "[common]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/common]\r\n[compileropts]\r\nlibdir=1\r\n[/compileropts]\r\n";
    ASSERT_TRUE(ReadGroupOptionsFile(0, group));
    EXPECT_FALSE(compiler->LibCryptCB->isChecked());
    EXPECT_FALSE(GetLibrarySettings().crypted);

    FireCpmChanged(tsRX105, static_cast<tagEnumCpmType>(4), 0);
    EXPECT_FALSE(compiler->LibrariesGB->isVisibleTo(compiler));
}

// ---- the program identification page

TEST_F(ProgramPages, ProgramANameAnotherProjectDeclaresIsRenamedAndTheOwnerNamed) {
    // P2 declares the name with a capital letter and "main" is typed below, so the clash is found
    // only if case is ignored.
    Write("P2", "#program Main , V1.0\r\n");
    Open(program);
    EXPECT_EQ(program->PrgNameE->text().toStdString(), "P1");
    EXPECT_EQ(NodeText(program, 1), "Program name: P1");
    Type(program->PrgNameE, "main");
    // The name is checked on leaving, not while typing. The first free candidate adds the digit 0,
    // so "main" becomes "main0" in the field, the identification and the main file.
    Open(cpm);
    EXPECT_EQ(program->PrgNameE->text().toStdString(), "main0");
    EXPECT_EQ(GetProgramIdentification().ProgramName, "main0");
    EXPECT_NE(Read("P1").find("#program main0 , V1.0"), std::string::npos) << Read("P1");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Program name 'main'\nalready exists in project 'P2'!\nCurrent program name was changed to 'main0'.");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_EQ(boxes[0].owner, program->Handle());
}

TEST_F(ProgramPages, ProgramKeysAndTheLengthWarning) {
    GetCurrentProject().SetIsIECProject(true);
    Open(program);
    EXPECT_TRUE(program->IECInfoL->isVisibleTo(program));
    // A blank becomes an underscore and a hyphen is dropped, so "a b-c" arrives as "a_bc". The
    // library name below keeps the hyphen and drops the slash.
    Type(program->PrgNameE, "a b-c");
    EXPECT_EQ(program->PrgNameE->text().toStdString(), "a_bc");
    Type(program->LibnameE, "x-y/z");
    EXPECT_EQ(program->LibnameE->text().toStdString(), "x-yz");
    // Seventeen letters are still accepted without a warning. The eighteenth brings it up,
    // together with a sample cut to the first seventeen.
    Type(program->PrgNameE, "ABCDEFGHIJKLMNOPQ");
    EXPECT_FALSE(program->NameLenWarningL->isVisibleTo(program));
    Type(program->PrgNameE, "ABCDEFGHIJKLMNOPQR");
    EXPECT_TRUE(program->NameLenWarningL->isVisibleTo(program));
    EXPECT_TRUE(program->ProgNameSample->isVisibleTo(program));
    EXPECT_EQ(program->ProgNameSample->text().toStdString(), "ABCDEFGHIJKLMNOPQ");
    // Stored as typed when no other project has it; the texts and the history too.
    Type(program->FirmNameE, "Firm");
    // The history node shows just the first line, while the identification receives one entry for
    // each line.
    program->HistoryMemo->setPlainText("first\nsecond");
    EXPECT_EQ(NodeText(program, 10), "History: first");
    form->ApplyBtn->click();
    EXPECT_EQ(GetProgramIdentification().ProgramName, "ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(GetProgramIdentification().FirmName, "Firm");
    EXPECT_EQ(GetProgramIdentification().History, (std::vector<std::string>{"first", "second"}));
    EXPECT_NE(Read("P1").find(";<FirmName/>\tFirm"), std::string::npos) << Read("P1");
    // Apply was pressed: leaving stores nothing more.
    const int writes = directives->writes;
    Open(cpm);
    EXPECT_EQ(directives->writes, writes);
}

TEST_F(ProgramPages, ProgramEveryCandidateTakenShowsTheErrorThenTheConflict) {
    // At seventeen characters there is no room to append a digit, so the candidates have to
    // replace characters instead.
    const std::string name = "ABCDEFGHIJKLMNOPQ";
    std::string text = "#program " + name + "\n";
    // Declares both candidate forms for each digit. For 0 these are "ABCDEFGHIJKLMNOP0", with the
    // last character replaced, and "A0CDEFGHIJKLMNOP_", with the digit in second place and an
    // underscore at the end. With the name itself P2 holds 21 declarations, and no candidate is
    // left.
    for (char d = '0'; d <= '9'; ++d) {
        std::string end = name, second = name;
        end[16] = d;
        second[16] = '_';
        second[1] = d;
        text += "#program " + end + "\n#program " + second + "\n";
    }
    Write("P2", text);
    Open(program);
    Type(program->PrgNameE, name.c_str());
    Open(cpm);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Cannot generate program name!");
    // The mask 0xF0 picks the icon out of the flags, so the buttons and the modality do not matter
    // here.
    EXPECT_EQ(boxes[0].type & 0xF0, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(boxes[0].owner, HWND(0)); // no owner: task-modal
    // The conflict is still reported after the error, and as no other name was found the text
    // names the same one twice.
    EXPECT_EQ(boxes[1].text, "Program name '" + name + "'\nalready exists in project 'P2'!\nCurrent program name was changed to '" +
                                 name + "'.");
    EXPECT_EQ(program->PrgNameE->text().toStdString(), name);
}

TEST_F(ProgramPages, ProgramOpeningAMainFileWithATakenNameRenamesItAndRewritesTheBlock) {
    Write("P2", "#program Shared , V1.0\r\n");
    Write("P1", "#program Shared , V2.3\r\n#libname \"SHLIB\", 20240105\r\n\r\nP 0\r\nE 0\r\n");
    // The rewritten P1 is read again as when a project is opened. The clash with P2 is settled
    // during this read, before the page is shown, and the version 2.3 is kept in the rewritten
    // line.
    ASSERT_TRUE(HandleMainFileDirectiveMessage(directives->Handle(), WM_KV_READ_MAIN_FILE_DIRECTIVES, 1));
    EXPECT_EQ(GetProgramIdentification().ProgramName, "Shared0");
    EXPECT_NE(Read("P1").find("#program Shared0 , V2.3"), std::string::npos) << Read("P1");
    Open(program);
    EXPECT_EQ(program->PrgNameE->text().toStdString(), "Shared0");
    EXPECT_EQ(NodeText(program, 2), "Version: 2");
    // After a rebuild of the tree entering fills every value node, the library name and build too.
    form->UpdateTree(false);
    // Leaves the program page, so that the next Open is a real entry and fills the nodes of the
    // rebuilt tree.
    Open(cpm);
    Open(program);
    EXPECT_EQ(NodeText(program, 4), "Library name: SHLIB");
    EXPECT_EQ(NodeText(program, 5), "Build: 20240105");
    // With no history the node keeps its label and the blank after the colon.
    EXPECT_EQ(NodeText(program, 10), "History: ");
}

} // namespace
