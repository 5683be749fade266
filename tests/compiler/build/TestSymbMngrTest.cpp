// The symbol manager's developer window, offscreen, as a developer uses it: declarations entered by
// the buttons and their dump, the live content around a build, the jump to a declaration's line,
// the enabling rules, the errors, the fixed test set and the library header it writes.
#include "BuildFixture.h"

#include "symbmngr/windows/TTestSymbMngr.h"

#include "automation/KvFireFunctions.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TForm.h"
#include "projects/KvMainFileEditorMessages.h"
#include "projects/KvProject.h"
#include "shell/KvShellMessages.h"
#include "symbmngr/GenerateLibHeader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// The window's buttons and the services from Services() work on the same symbol tables. A test can
// therefore declare through one and look for the result through the other.
class TestSymbMngrTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        platform::ClearMessageBoxRecords();
        // Each box is answered with IDOK, so an error cannot hold the test up; its caption and
        // text are still recorded and come back through Boxes().
        platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
        window = std::make_unique<TTestSymbMngr>();
        window->ApplySwitches(true, true);
        // The opening of a source at a line, as an editor would get it.
        listener = std::make_unique<TForm>();
        TWndMethod previous = listener->WindowProc();
        // WParam carries a pointer to the file name and LParam the line. The name is copied into a
        // string while the message is being handled, because the pointer need not stay valid
        // afterwards. The entry reads "file:line".
        listener->SetWindowProc([this, previous](TMessage& m) {
            if (m.Msg == WM_KV_OPEN_FILE_AT_LINE)
                opened.push_back(std::string(reinterpret_cast<const char*>(m.WParam)) + ":" +
                                 std::to_string(m.LParam));
            previous(m);
        });
    }
    void TearDown() override {
        // Both windows go before the base fixture takes down what it set up, and before the box
        // responder is removed.
        window.reset();
        listener.reset();
        platform::ClearMessageBoxResponder();
        BuildTest::TearDown();
    }

    Texts Lines() const {
        Texts out;
        for (int i = 0; i < window->ListBox->count(); ++i)
            out.push_back(window->ListBox->item(i)->text().toStdString());
        return out;
    }
    Texts Boxes() const {
        Texts out;
        for (const platform::MessageBoxRecord& r : platform::MessageBoxRecords())
            out.push_back(r.caption + ": " + r.text);
        return out;
    }
    // QPushButton::click() does nothing on a disabled button, so without this check a wrongly
    // disabled button would show up later as a puzzling difference in the dump. The ASSERT leaves
    // Click, not the test that called it.
    void Click(QPushButton* button) {
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        button->click();
    }
    // The compile services, as a translator makes them.
    static platform::ComPtr<ISymbolMngrSet> Services() {
        // The result code is not looked at; when creation fails the pointer stays empty, which is
        // why callers assert on it before use.
        platform::ComPtr<ISymbolMngrSet> set;
        CoCreateInstance(CLSID_KorvelFreeCompileServices, nullptr, CLSCTX_LOCAL_SERVER, IID_ISymbolMngrSet,
                         set.GetVoidAddressOf());
        return set;
    }
    void Name(const char* name) { window->NameCB->setEditText(name); }
    // Finds the first line that begins with start, so "{" gives the first opening brace of the
    // dump. Without a match the result is -1, which as a current row means no selection in a
    // QListWidget.
    int Row(const std::string& start) const {
        const Texts lines = Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(start, 0) == 0)
                return static_cast<int>(i);
        return -1;
    }

    std::unique_ptr<TTestSymbMngr> window;
    std::unique_ptr<TForm> listener;
    Texts opened;
};

} // namespace

// Ids in brackets run 1 to 5 in the order of declaration, and a brace pair follows each
// declaration that can hold members. Counted from 0, the program is row 0, the structure 2, its
// member 4, the enumeration 6 and its item 8, the row expected as current at the end.
TEST_F(TestSymbMngrTest, AProgramAStructureAndAnEnumerationAppearInTheDump) {
    Click(window->ProgBtn);
    Click(window->StructBtn);
    Click(window->SimpleBtn);
    Click(window->EndOfMemberBtn);
    Click(window->EnumBtn);
    Click(window->SimpleBtn);
    Click(window->EndOfMemberBtn);
    Click(window->EndOrgBtn);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    // Units, structures and enumerations are declarations ("*"); members go two blanks deeper.
    EXPECT_EQ(Lines(), (Texts{
        "*Program_1 [1] (Program -) AT='' INIT='' COMMENT='Comment to Program_1' LINE=1 FILE='ProgramFile.kor' ",
        "{",
        "*  StructType_0 [2] ( -) AT='' INIT='' COMMENT='Comment to StructType_0' LINE=7 FILE='ProgramFile.kor' ",
        "{",
        "      Simple_StructMember_1 [3] (BOOL -) AT='' INIT='' COMMENT='Comment to Simple_StructMember_1' LINE=4 "
        "FILE='ProgramFile.kor' ",
        "}",
        "*  EnumType_2 [4] ( -) AT='' INIT='' COMMENT='Comment to EnumType_2' LINE=6 FILE='ProgramFile.kor' ",
        "{",
        "      Simple_EnumItem_3 [5] ( CONST -) AT='' INIT='0' COMMENT='Comment to Simple_EnumItem_3' LINE=4 "
        "FILE='ProgramFile.kor' ",
        "}",
        "}",
    }));
    // The last declared record is selected.
    EXPECT_EQ(window->ListBox->currentRow(), 8);
}

TEST_F(TestSymbMngrTest, LiveContentEmptiesAtABuildsStartAndFillsAtItsEnd) {
    Click(window->ProgBtn);
    ASSERT_FALSE(Lines().empty());
    // Perform runs the window's handler before it returns, so the result can be checked on the
    // next line. The program opened by the click no longer counts as open either: the depth is
    // back at 0.
    window->Perform(33818);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(window->StackDepth(), 0);
    // A translator declares during the build.
    const platform::ComPtr<ISymbolMngrSet> set = Services();
    ASSERT_TRUE(set);
    int id = 0;
    ASSERT_EQ(set->DefineProgram(const_cast<char*>("MOTOR"), nullptr, const_cast<char*>("motor.st"), 3, &id), S_OK);
    // The declaration is already in the symbol table here, but the list must not follow it until
    // the second message comes.
    EXPECT_TRUE(Lines().empty());
    window->Perform(33819);
    ASSERT_EQ(Lines().size(), 3u); // the program and its empty member table
    // MOTOR gets id 1, which Program_1 had before. The earlier message therefore emptied the
    // symbol table too, not just the list.
    EXPECT_EQ(Lines()[0].rfind("*MOTOR [1] (Program -)", 0), 0u) << Lines()[0];
    // Without live content a build leaves the list alone.
    window->LiveContentCB->setChecked(false);
    window->Perform(33818);
    EXPECT_EQ(Lines().size(), 3u);
}

TEST_F(TestSymbMngrTest, ProjectEventsFillAndEmptyTheList) {
    const platform::ComPtr<ISymbolMngrSet> set = Services();
    ASSERT_TRUE(set);
    int id = 0;
    ASSERT_EQ(set->DefineProgram(const_cast<char*>("PUMP"), nullptr, const_cast<char*>("pump.st"), 1, &id), S_OK);
    // Declaring through the services does not refresh the list by itself; the project event below
    // does.
    EXPECT_TRUE(Lines().empty());
    FireProjectOpened(tagEnumCpmType{}); // the window hears it through its sink server
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines()[0].rfind("*PUMP [1]", 0), 0u) << Lines()[0];
    FireStartOfClosingProject();
    EXPECT_TRUE(Lines().empty());
}

TEST_F(TestSymbMngrTest, ShowInFileSendsTheDeclarationsFileAndLine) {
    Click(window->ProgBtn);
    Click(window->StructBtn);
    Click(window->EndOfMemberBtn);
    // A line without "[" and a line with id 0 do nothing.
    window->ListBox->setCurrentRow(Row("{"));
    window->InstanceBtn->click();
    window->ListBox->addItem("odd [0] ( -)");
    window->ListBox->setCurrentRow(window->ListBox->count() - 1);
    window->InstanceBtn->click();
    // One check after both clicks covers the brace line and the made-up line with id 0, since
    // either would have added an entry.
    EXPECT_TRUE(opened.empty());
    window->ListBox->setCurrentRow(Row("*  StructType_0 [2]"));
    window->InstanceBtn->click();
    EXPECT_EQ(opened, Texts{"ProgramFile.kor:7"});
}

// Which buttons are enabled depends on what is open on top of the stack. The depth goes 0, 1 with
// the program, 2 with the structure, back to 1, to 2 again with the enumeration, and ends at 0.
TEST_F(TestSymbMngrTest, EndButtonsFollowTheStack) {
    EXPECT_FALSE(window->EndOrgBtn->isEnabled());
    EXPECT_FALSE(window->EndOfMemberBtn->isEnabled());
    Click(window->ProgBtn);
    EXPECT_TRUE(window->EndOrgBtn->isEnabled());
    EXPECT_FALSE(window->EndOfMemberBtn->isEnabled()); // nothing but the unit is open
    Click(window->StructBtn);
    // An open structure offers only its members and its end.
    EXPECT_FALSE(window->EndOrgBtn->isEnabled());
    EXPECT_FALSE(window->EnumBtn->isEnabled());
    EXPECT_TRUE(window->ArrayBtn->isEnabled());
    EXPECT_EQ(window->StackDepth(), 2);
    Click(window->EndOfMemberBtn);
    // The innermost is closed; the program stays open.
    EXPECT_EQ(window->StackDepth(), 1);
    EXPECT_TRUE(window->EnumBtn->isEnabled());
    Click(window->EnumBtn);
    EXPECT_FALSE(window->ArrayBtn->isEnabled());
    // Opening an enumeration also moves the type choice to SINT, without the test touching the
    // combo box.
    EXPECT_EQ(window->TypeCB->currentText().toStdString(), "SINT");
    Click(window->EndOfMemberBtn);
    Click(window->EndOrgBtn);
    EXPECT_EQ(window->StackDepth(), 0);
    EXPECT_FALSE(window->EndOrgBtn->isEnabled());
}

TEST_F(TestSymbMngrTest, ErrorsAreShownAndTheWindowGoesOn) {
    Click(window->ProgBtn);
    const Texts before = Lines();
    window->TypeCB->setCurrentIndex(0); // a derived type, without its name
    Click(window->SimpleBtn);
    EXPECT_EQ(Boxes(), Texts{"Error: Jméno typu je prázdné"}); // the caption of the loaded table
    EXPECT_EQ(Lines(), before);
    platform::ClearMessageBoxRecords();
    window->TypeCB->setCurrentIndex(1);
    Name("Twice");
    Click(window->SimpleBtn);
    // The same name a second time in the same program is refused. Of the two clicks one adds a
    // line and the other a box, hence one record and before.size() + 1 lines below.
    Click(window->SimpleBtn);
    ASSERT_EQ(platform::MessageBoxRecords().size(), 1u);
    EXPECT_EQ(platform::MessageBoxRecords()[0].caption, "COM Error");
    EXPECT_FALSE(platform::MessageBoxRecords()[0].text.empty());
    EXPECT_EQ(Lines().size(), before.size() + 1);
    // The refused declarations left the stack alone, so the program can still be closed in the
    // normal way.
    Click(window->EndOrgBtn);
    EXPECT_EQ(window->StackDepth(), 0);
}

TEST_F(TestSymbMngrTest, TheLibraryHeaderHoldsEveryRootEntryOfTheTestSet) {
    EXPECT_FALSE(window->GenLibHdrBtn->isEnabled()); // no project
    WriteProject("");
    window->UpdateBtn->setEnabled(true);
    window->LiveContentCB->setChecked(true); // the rules run again with the project open
    Click(window->FillTableBtn);
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    Click(window->GenLibHdrBtn);
    const std::string path = TTestSymbMngr::LibHeaderPath();
    EXPECT_EQ(path, dir + "/Sysgen/TestKorvel.klb");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream written;
    written << in.rdbuf();
    // The count is taken after the button has filled the table. Entry 0 is left out of the range:
    // with a count of 10 the call below gets 1 and 9.
    int count = GetSymbolTables()->GetSymbolTable(0)->GetCount();
    // Binary here and when reading the file, so that no line-end conversion can make the two texts
    // differ.
    std::ostringstream expected(std::ios::binary);
    ASSERT_EQ(GenerateLibHeader(expected, 1, count - 1), 0);
    EXPECT_EQ(written.str(), expected.str());
    // The comparison above would also hold for two equally incomplete headers, so names from the
    // test set are looked for one by one.
    for (const char* name : {"TEnumType", "TEnumTypeArray", "TDumbArray", "KvadratBlk", "TTestFB", "EnumType",
                             "TestStrIec", "GlobalTestFB", "TestWordArray"})
        EXPECT_NE(written.str().find(name), std::string::npos) << name;
}

TEST_F(TestSymbMngrTest, TheMainWindowsCommandShowsAndHidesIt) {
    // The second argument is the switch: 1 shows the window and 0 hides it.
    window->Perform(cmdmsg::ShowSymbMngr, 1);
    EXPECT_TRUE(window->isVisible());
    window->Perform(cmdmsg::ShowSymbMngr, 0);
    EXPECT_FALSE(window->isVisible());
}

TEST(OpenDeclarations, NoPushPassesTheEnd) {
    KvOpenDeclarations stack(TTestSymbMngr::kStackSize);
    // Popping an empty stack gives 0 instead of failing, so 0 has to stay free and cannot serve as
    // the id of a declaration.
    EXPECT_EQ(stack.Pop(), 0);
    for (int id = 1; id <= TTestSymbMngr::kStackSize; ++id)
        ASSERT_TRUE(stack.Push(id));
    EXPECT_TRUE(stack.Full());
    // A refused push must leave the stack as it was: the depth stays 1000 and the next Pop gives
    // 1000, not 5000. One Pop is then enough to make room again.
    EXPECT_FALSE(stack.Push(5000));
    EXPECT_EQ(stack.Depth(), 1000);
    EXPECT_EQ(stack.Pop(), 1000);
    EXPECT_FALSE(stack.Full());
}
