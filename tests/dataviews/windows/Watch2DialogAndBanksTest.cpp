// The edit dialog's choice of a name and its options, and the banks: names, removal, hot keys,
// binding to an editor's file, and the window's desktop section with the bank file.
#include "Watch2WindowFixture.h"

#include "automation/KvFireFunctions.h"
#include "automation/windows/TKvTarnSinkServer.h"
#include "dataviews/KvWatch2BankFile.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "kvutils/controls/TxComboBox.h"
#include "platform/vcl/FileDialogs.h"
#include "shell/windows/TKvEnterTextDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using windowstest::WhenModal;

// The name the dialog takes when it opens, by option, caret word and selection.
TEST_F(Watch2WindowTest, TheDialogTakesTheSelectionOrTheCaretWord) {
    struct Case {
        bool SelectedByDefault;
        const char* Selection;
        const char* Expected;
    };
    // Only the first row yields the selection. With the option on but nothing selected, as in row
    // three, the dialog falls back to the caret word CNT.
    const Case cases[] = {{true, "PP", "PP"}, {false, "PP", "CNT"}, {true, "", "CNT"}, {false, "", "CNT"}};
    Main.CaretWord = "CNT";
    for (const Case& c : cases) {
        Main.Selection = c.Selection;
        TKvWatch2EditDlg dialog;
        // The box is set before show(), so the name found once the dialog is open reflects this
        // row's option and not the setting left by the previous row.
        dialog.SelTextImplicitCB->setChecked(c.SelectedByDefault);
        dialog.show();
        EXPECT_EQ(dialog.GetName(), c.Expected) << c.SelectedByDefault << " " << c.Selection;
        EXPECT_TRUE(dialog.GetTextOnCursorBtn->isEnabled());
        // The comparison is true for a non-empty string: "PP" expects the button enabled, ""
        // expects it disabled. The caret word button stays enabled in every row.
        EXPECT_EQ(dialog.GetSelTextBtn->isEnabled(), *c.Selection != 0);
        dialog.hide();
    }
    // The option outlives the dialog.
    EXPECT_FALSE(KvWatchDialogOptions::SelectedTextByDefault);
}

TEST_F(Watch2WindowTest, AGivenNameEqualToTheCaretWordDisablesSelected) {
    Main.CaretWord = "CNT";
    {
        TKvWatch2EditDlg dialog;
        // The name is given before show(), so opening finds one already there. It equals the caret
        // word, which leaves the Selected button with nothing different to offer.
        dialog.SetName("CNT");
        dialog.show();
        EXPECT_EQ(dialog.GetName(), "CNT");
        EXPECT_FALSE(dialog.GetSelTextBtn->isEnabled());
    }
    TKvWatch2EditDlg other;
    other.SetName("B0");
    other.show();
    EXPECT_TRUE(other.GetSelTextBtn->isEnabled());
    // This test sets no selection of its own, so the click replaces the given B0 with the caret
    // word CNT.
    other.GetSelTextBtn->click();
    EXPECT_EQ(other.GetName(), "CNT");
}

TEST_F(Watch2WindowTest, OutsideAnIecProjectTheInstanceOptionIsLeftAlone) {
    // The shared option starts true and the box is cleared below, so a dialog that wrote its box
    // back would turn the option false. The inner scope destroys the dialog before the check,
    // which covers a write on destruction too.
    KvWatchDialogOptions::AskPouInstanceFirst = true;
    {
        TKvWatch2EditDlg dialog;
        EXPECT_FALSE(dialog.AskIECManForInstanceFirstCB->isEnabled());
        // A disabled check box still accepts setChecked() from code, since disabling only blocks
        // user input. The box therefore really differs from the option here.
        dialog.AskIECManForInstanceFirstCB->setChecked(false);
    }
    EXPECT_TRUE(KvWatchDialogOptions::AskPouInstanceFirst);
}

TEST_F(Watch2WindowTest, CtrlDownAsksTheVariableBrowserAndItsAnswerFillsTheName) {
    TKvTarnSink sink;
    sink.Use_TextEditorAction = true;
    std::string asked;
    DWORD answer = 0;
    // The handler only notes the name asked about and the message number the answer should come
    // back with; the test sends that answer itself further down. The null check matters because a
    // std::string must not be assigned from a null pointer.
    sink.On_TextEditorIECVariableSelection = [&](char* name, TCustomForm*, DWORD msg) {
        asked = name ? name : "";
        answer = msg;
    };
    TKvTarnSinkServer server(&sink);
    // The server has to be advised before the key press, or the request would not reach the sink.
    server.Advise();
    TKvWatch2EditDlg dialog;
    dialog.SetName("PP");
    dialog.show();
    QTest::keyClick(dialog.NameCB->lineEdit(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(asked, "PP");
    EXPECT_EQ(answer, watchmsg::VariableSelected);
    // The answer travels as a char pointer inside WPARAM. A string literal lives for the whole
    // program, so the pointer stays valid however long the message takes.
    dialog.Perform(watchmsg::VariableSelected, reinterpret_cast<WPARAM>("PP~P2"), 0);
    EXPECT_EQ(dialog.GetName(), "PP~P2");
    // An empty answer must not wipe the field: the name stays "PP~P2".
    dialog.Perform(watchmsg::VariableSelected, reinterpret_cast<WPARAM>(""), 0);
    EXPECT_EQ(dialog.GetName(), "PP~P2");
    server.Unadvise();
}

TEST_F(Watch2WindowTest, InsOpensTheDialogAndACountOfZeroGivesOne) {
    ASSERT_TRUE(MakeForm());
    Main.CaretWord = "B0";
    // The handler is armed before the key press, because the modal dialog holds up keyClick()
    // until something closes it. It sets no name, so the new watch gets the caret word B0.
    WhenModal([](QWidget* modal) {
        auto* dialog = dynamic_cast<TKvWatch2EditDlg*>(modal);
        if (!dialog)
            return;
        dialog->ItemCntV->setValue(0);
        dialog->OkBtn->click();
    });
    FocusGrid();
    QTest::keyClick(Form->Grid(), Qt::Key_Insert);
    ASSERT_EQ(Bank().GetCount(), 1);
    EXPECT_EQ(Bank()[0]->GetExpression(), "B0");
    EXPECT_EQ(Bank()[0]->GetItemCount(), 1);
    // A name accepted with OK also enters the history offered later.
    EXPECT_EQ(Form->NameHistory(), (std::vector<std::string>{"B0"}));

    // Enter edits it; Cancel keeps it as it was.
    WhenModal([](QWidget* modal) {
        if (auto* dialog = dynamic_cast<TKvWatch2EditDlg*>(modal)) {
            EXPECT_EQ(dialog->GetName(), "B0");
            // CNT is typed and then cancelled, so finding B0 in the bank afterwards shows that the
            // edit was dropped.
            dialog->SetName("CNT");
            dialog->CancelBtn->click();
        }
    });
    // Return acts on the current row, so the row of the only watch is selected first.
    Form->Grid()->SetRow(0);
    FocusGrid();
    QTest::keyClick(Form->Grid(), Qt::Key_Return);
    EXPECT_EQ(Bank()[0]->GetExpression(), "B0");
}

// Answers the next text dialog with that text.
void AnswerText(const std::string& text) {
    // The text is captured by value because the handler runs after this function has returned,
    // when a caller's temporary string would already be gone.
    WhenModal([text](QWidget* modal) {
        if (auto* dialog = dynamic_cast<TKvEnterTextDlg*>(modal)) {
            dialog->SetText(text);
            dialog->OkBtn->click();
        }
    });
}

TEST_F(Watch2WindowTest, NewRenameAndRemoveBanks) {
    ASSERT_TRUE(MakeForm());
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    // A known first name fixes the numbering of the proposals: with Bank1 present the next one
    // offered is Bank2.
    banks[0]->Name = "Bank1";
    std::string proposed;
    WhenModal([&](QWidget* modal) {
        if (auto* dialog = dynamic_cast<TKvEnterTextDlg*>(modal)) {
            proposed = dialog->GetText();
            // The answer differs from the proposal only in case. The next proposal is Bank3, so
            // Bank2 is not offered again while BANK2 exists.
            dialog->SetText("BANK2");
            dialog->OkBtn->click();
        }
    });
    Form->NewBank();
    EXPECT_EQ(proposed, "Bank2");
    WhenModal([&](QWidget* modal) {
        if (auto* dialog = dynamic_cast<TKvEnterTextDlg*>(modal)) {
            proposed = dialog->GetText();
            dialog->OkBtn->click();
        }
    });
    Form->NewBank();
    EXPECT_EQ(proposed, "Bank3");
    ASSERT_EQ(banks.GetCount(), 3);
    // A new bank goes to the end and becomes current, hence index 2 of three.
    EXPECT_EQ(Form->CurrentBankIndex(), 2);
    EXPECT_EQ(Form->BankBox()->count(), 3);

    // The ampersand is replaced by an underscore in the bank itself and not just in the box. In Qt
    // menu and button texts it would mark a shortcut letter.
    AnswerText("A&B");
    Form->RenameBank();
    EXPECT_EQ(banks[2]->Name, "A_B");
    EXPECT_EQ(Form->BankBox()->itemText(2).toStdString(), "A_B");

    // Clone with a name already used: the copy is the new bank, the older one keeps its watches.
    Form->SelectBank(0);
    Form->EditWatch(true, "B0", 0, true);
    AnswerText("Bank1");
    // Bank 0 already has the name Bank1. The clone is appended at index 3 with its own copy of the
    // watch, so both banks hold one.
    Form->CloneBank();
    ASSERT_EQ(banks.GetCount(), 4);
    EXPECT_EQ(Form->CurrentBankIndex(), 3);
    EXPECT_EQ(banks[0]->GetCount(), 1);
    EXPECT_EQ(banks[3]->GetCount(), 1);
    EXPECT_TRUE(banks[3]->BoundFile.empty());
    // Removal works on the current bank, here the clone, and brings the count back to three.
    Form->RemoveBank();
    ASSERT_EQ(banks.GetCount(), 3);

    // The last of three goes: the second becomes current.
    Form->SelectBank(2);
    Form->RemoveBank();
    EXPECT_EQ(banks.GetCount(), 2);
    EXPECT_EQ(Form->CurrentBankIndex(), 1);
    EXPECT_EQ(Form->BankBox()->currentIndex(), 1);
    Form->RemoveBank();
    Form->RemoveBank(); // not the only bank
    EXPECT_EQ(banks.GetCount(), 1);
}

TEST_F(Watch2WindowTest, HotKeysMoveBetweenBanksAndSelect) {
    ASSERT_TRUE(MakeForm());
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    // One call answers one dialog, so it has to be repeated before each NewBank().
    AnswerText("Second");
    Form->NewBank();
    AnswerText("Third");
    Form->NewBank();
    ASSERT_EQ(banks.GetCount(), 3);
    Form->SelectBank(1);
    Form->AssignHotKey(3);
    EXPECT_EQ(banks[1]->HotKey, 3);
    EXPECT_EQ(Form->ShortCutPanel()->text().toStdString(), "3");
    Form->SelectBank(2);
    FocusGrid();
    // With Shift the key assigns instead of selecting. A number belongs to one bank at a time:
    // bank 2 takes 3 and bank 1 falls back to -1, which means no hot key.
    QTest::keyClick(Form->Grid(), Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(banks[2]->HotKey, 3);
    EXPECT_EQ(banks[1]->HotKey, -1);
    Form->SelectBank(0);
    FocusGrid();
    // Without Shift the same key selects its present owner, bank 2, and not bank 1 that had it
    // first.
    QTest::keyClick(Form->Grid(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(Form->CurrentBankIndex(), 2);
    // Previous bank goes back.
    QTest::keyClick(Form->Grid(), Qt::Key_0, Qt::ControlModifier);
    // Ctrl+0 returns to the bank that was current before the last switch, so 2 goes back to 0.
    EXPECT_EQ(Form->CurrentBankIndex(), 0);
    Form->RebuildBankMenus();
    // The entry at a bank's index is made of its hot key, two spaces and its name.
    EXPECT_EQ(Form->HotKeyMenu()->actions()[2]->text().toStdString(), "3  Third");
    EXPECT_EQ(Form->SelectBankMenu()->actions().size(), 3);
}

TEST_F(Watch2WindowTest, AnEditorOfTheBoundFileSelectsItsBankInAnyCase) {
    ASSERT_TRUE(MakeForm());
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    AnswerText("Bound");
    Form->NewBank();
    // The editor's file is announced before Bind(), which takes the path last reported for the
    // current bank.
    Form->CurrentEditorChanged("/work/prj/Main.kas");
    Form->Bind();
    EXPECT_EQ(banks[1]->BoundFile, "/work/prj/Main.kas");
    Form->SelectBank(0);
    // No bank is bound to this file, so the current one stays selected.
    Form->CurrentEditorChanged("/work/prj/other.kas");
    EXPECT_EQ(Form->CurrentBankIndex(), 0);
    Form->CurrentEditorChanged("/WORK/PRJ/MAIN.KAS");
    EXPECT_EQ(Form->CurrentBankIndex(), 1);
    // Unbind() works on the current bank, which the line above has just shown to be bank 1. After
    // that the same path no longer switches banks.
    Form->Unbind();
    Form->SelectBank(0);
    Form->CurrentEditorChanged("/work/prj/Main.kas");
    EXPECT_EQ(Form->CurrentBankIndex(), 0);
}

TEST_F(Watch2WindowTest, TheDesktopSectionAndTheBankFileRoundTrip) {
    ASSERT_TRUE(MakeForm());
    const std::string home = dir + "/config";
    std::filesystem::create_directories(home);
    // The configuration directory is moved below the test's own directory, so the user's settings
    // stay out of it. The variable is removed at the end so that later tests do not inherit it.
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    // The banks get different numbers of watches, two here and one in Other, so a load that mixed
    // them up would show in the counts.
    Form->EditWatch(true, "B0", 0, true);
    Form->EditWatch(true, "PP", 0, true);
    AnswerText("Other");
    Form->NewBank();
    Form->EditWatch(true, "CNT", 0, true);
    Form->NameHistory() = {"CNT", "b0"};
    Form->Header()->resizeSection(1, 150);
    // This turns the option on before saving. The second trigger after the reset turns it off, so
    // a checked action at the end can only come from the loaded section.
    Form->Action("LM_ShowOperAnalyseError")->trigger();
    const std::string desk = dir + "/desk.txt";
    {
        // The scope ends the stream before the file is opened for reading.
        KvOFStream out(desk);
        Form->SaveDesktopSection(out);
    }
    {
        std::ifstream in(desk);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("window="), std::string::npos);
        // The first and the last occurrence coincide only if there is exactly one.
        EXPECT_EQ(text.find("window="), text.rfind("window=")) << "one placement line";
        EXPECT_NE(text.find("[watch2win]"), std::string::npos);
    }
    // The reset leaves a single bank, so the two found after loading come from the file.
    Form->ResetBanks(true);
    Form->Action("LM_ShowOperAnalyseError")->trigger();
    ASSERT_EQ(GetTheWatch2Banks().GetCount(), 1);

    SectionFileTokenizer in(desk);
    Form->LoadDesktopSection(in);
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    ASSERT_EQ(banks.GetCount(), 2);
    // The section also restores which bank was current. Index 1 makes Bank() the one holding CNT.
    EXPECT_EQ(Form->CurrentBankIndex(), 1);
    EXPECT_EQ(Bank().GetCount(), 1);
    EXPECT_EQ(Bank()[0]->GetExpression(), "CNT");
    EXPECT_EQ(banks[0]->GetCount(), 2);
    EXPECT_EQ(Form->NameHistory(), (std::vector<std::string>{"CNT", "b0"}));
    EXPECT_EQ(Form->Header()->sectionSize(1), 150);
    EXPECT_TRUE(Form->Action("LM_ShowOperAnalyseError")->isChecked());
    EXPECT_EQ(Form->BankBox()->count(), 2);
    unsetenv("XDG_CONFIG_HOME");
}

// As at a restart: the environment's desktop events reach the window's sink, the watches come back.
TEST_F(Watch2WindowTest, AWatchSurvivesTheDesktopsSaveAndLoad) {
    ASSERT_TRUE(MakeForm());
    Form->EditWatch(true, "PP", 0, true);
    const std::string desk = dir + "/desktop.txt";
    {
        KvOFStream out(desk);
        FireSaveDesktop(out);
    }
    // The old window goes before the new one is made. The zero count that follows shows that the
    // watch did not simply stay behind in the shared banks, so loading has to bring it back.
    Form.reset();
    ASSERT_TRUE(MakeForm());
    EXPECT_EQ(Bank().GetCount(), 0);
    SectionFileTokenizer in(desk);
    FireLoadDesktop(in);
    ASSERT_EQ(Bank().GetCount(), 1);
    EXPECT_EQ(Bank()[0]->GetExpression(), "PP");
    // One collapsed watch takes one row, and the empty row at the end makes two.
    EXPECT_EQ(Form->Grid()->RowCount(), 2);
}

TEST_F(Watch2WindowTest, LoadBanksAppendsTheFilesBanks) {
    ASSERT_TRUE(MakeForm());
    Form->EditWatch(true, "B0", 0, true);
    const std::string file = dir + "/other.kwb";
    {
        // This is a separate set of banks, used only to write the file; the window's own banks are
        // not touched.
        TKvWatch2Banks other;
        auto* bank = new TKvWatch2Collection(32, 32, "Loaded");
        bank->Add(new TKvWatch2Object("PP", 1));
        bank->Add(new TKvWatch2Object("CNT", 1));
        other.Add(bank);
        ASSERT_TRUE(KvWatch2BankFile::SaveBankFile(other, file));
    }
    std::string title;
    // The responder answers in place of a file dialog. It refers to locals of this test, so it is
    // removed again once loading and the queued events are done.
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest& request) {
        title = request.Title;
        return platform::FileDialogAnswer{true, file, 1};
    });
    Form->LoadBanks();
    QApplication::processEvents();
    platform::SetFileDialogResponder(nullptr);
    EXPECT_EQ(title, "Open Watch bank file");
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    ASSERT_EQ(banks.GetCount(), 2);
    EXPECT_EQ(banks[1]->Name, "Loaded");
    EXPECT_EQ(banks[1]->GetCount(), 2);
    EXPECT_EQ(Form->BankBox()->count(), 2);
    // Loading appends without switching: bank 0 stays current and keeps its single watch.
    EXPECT_EQ(Form->CurrentBankIndex(), 0);
    EXPECT_EQ(Bank().GetCount(), 1);
    Form->SelectBank(1);
    // Two collapsed watches and the empty row make three.
    EXPECT_EQ(Form->Grid()->RowCount(), 3);
}

TEST_F(Watch2WindowTest, ClosingTheProjectLeavesOneEmptyBank1) {
    ASSERT_TRUE(MakeForm());
    Form->EditWatch(true, "B0", 0, true);
    AnswerText("Other");
    Form->NewBank();
    // Both banks, including the current second one, have to go. What remains is a single bank with
    // the default name and a grid showing just its empty row.
    Form->Perform(watchmsg::ProjectClosed);
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    ASSERT_EQ(banks.GetCount(), 1);
    EXPECT_EQ(banks[0]->Name, "Bank1");
    EXPECT_EQ(banks[0]->GetCount(), 0);
    EXPECT_EQ(Form->Grid()->RowCount(), 1);
    EXPECT_EQ(Form->BankBox()->count(), 1);
}

} // namespace
