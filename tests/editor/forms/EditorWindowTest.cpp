// The editor windows in the main window, offscreen, as a user meets them: opening files from the main
// window, the highlighter by file type, library files, the caption, saving and save as, the reload
// rule, bookmarks, the private messages, the communication events, printing, the compiler's view of
// the texts, the symbol hint and the program pointer.
#include "editor/forms/KvSymbolHint.h"
#include "editor/forms/TMainFormEditors.h"
#include "editor/forms/TxSynEditForm.h"

#include "automation/KvConnectionPoints.h"
#include "automation/KvFireFunctions.h"
#include "automation/windows/TKvTarnSinkServer.h"
#include "compiler/CompileResults.h"
#include "compiler/KvTarnLibrary.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/TraceClass.h"
#include "compiler/lookup/KvLookupTable.h"
#include "editor/KvClosedTextEditorCol.h"
#include "platform/vcl/FileDialogs.h"
#include "projects/IKvProjectEditors.h"
#include "projects/KvLibraries.h"
#include "projects/KvMainFileDirectives.h"
#include "projects/KvPrjObject.h"
#include "shell/windows/TMainFormCommands.h"
#include "EditorWindowsFixture.h"
#include "shell/windows/MainFormFixture.h"
#include "support/NullLookupHost.h"

#include <QLabel>
#include <QPointer>
#include <QPrinter>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

namespace {

// The file type picks the highlighter when the window opens. One outer multi-highlighter serves
// the IEC texts, so its language name alone can't tell Structured text from Instruction list; the
// default highlighter inside it does.
TEST_F(EditorWindows, TheHighlighterFollowsTheFileTypeAndTheOption) {
    struct Case {
        const char* file;
        const char* language; // "" for none
        // Filled for the IEC types and left empty for the rest, which skips the second check.
        const char* defaultLanguage;
    };
    const Case cases[] = {
        {"a.txt", "", ""},
        {"b.qcf", "General IEC Multi-Highlighter", "IEC Structured text"},
        {"c.st", "General IEC Multi-Highlighter", "IEC Structured text"},
        {"d.il", "General IEC Multi-Highlighter", "IEC Instruction list"},
        {"e.kor", "tARN assembler", ""},
        {"f.kas", "tARN assembler", ""},
    };
    for (const Case& c : cases) {
        TxSynEditForm* w = Open(Put(c.file, "VAR\n  x : INT;\nEND_VAR\n"));
        ASSERT_NE(w, nullptr) << c.file;
        TSynCustomHighlighter* h = w->Editor->Highlighter();
        // A window without a highlighter yields an empty string here, so a plain .txt compares
        // equal to its "" entry and the null pointer is not followed.
        EXPECT_EQ(h ? h->GetLanguageName() : std::string(), c.language) << c.file;
        if (*c.defaultLanguage) {
            EXPECT_EQ(w->SynMultiSyn.DefaultHighlighter()->GetLanguageName(), c.defaultLanguage) << c.file;
        }
    }
    // The option belongs to the class, not to a window. With it off, windows opened from here on
    // get no highlighter even for types that had one above.
    TxTextFileSynEdit::GlobalSyntaxHighlight = false;
    for (const char* file : {"g.kor", "h.st"}) {
        TxSynEditForm* w = Open(Put(file, "x\n"));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Editor->Highlighter(), nullptr) << file;
    }
}

// A library on disk is the readable text, then the code bytes, then a trailer with the length of
// the text and a byte sum for each of the two parts. The editor shows the text part, or a single
// message line in its place when the sum or the layout doesn't fit.
TEST_F(EditorWindows, ALibraryShowsItsTextOrOneLineWhenDamaged) {
    const std::string body = "FUNCTION F : INT\r\nEND_FUNCTION\r\n";
    const std::string code = "LD R1\r\n";
    // Builds a library whose trailer claims the given sum for the text, while the length and the
    // code's sum are always the true ones. Whether the file counts as damaged therefore depends on
    // this argument alone.
    auto library = [&](const char* name, std::uint8_t sum) {
        const auto trailer = MakeLibraryTrailer(static_cast<std::uint32_t>(body.size()), sum, 0,
                                                LibraryByteSum(code.data(), code.size()));
        return Put(name, body + code + std::string(trailer.begin(), trailer.end()));
    };
    const std::uint8_t good = LibraryByteSum(body.data(), body.size());
    TxSynEditForm* ok = Open(library("good.klb", good));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->Editor->LineText(1), "FUNCTION F : INT");
    // The cast keeps the sum to one byte, so 255 + 1 wraps to 0 and still differs from the good
    // value whatever the text adds up to.
    TxSynEditForm* bad = Open(library("bad.klb", static_cast<std::uint8_t>(good + 1)));
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->Editor->Text(), "!!! Bad library file CRC !!!");
    EXPECT_EQ(bad->Editor->GetLineCount(), 1);
    // Two bytes can't hold a trailer, so the file fails on its layout before a sum can be
    // compared, and the message is a different one.
    TxSynEditForm* invalid = Open(Put("short.klb", "xy"));
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->Editor->Text(), "!!! Invalid library file !!!");
    // Checked on the intact library: the user can't lift the read-only state from the menu, even
    // when nothing is wrong with the file.
    EXPECT_FALSE(ok->MenuItem("LM_ReadOnly")->isEnabled());
}

// Two sources decide the answer: the extension, and for other types the project's entry for the
// file. The second source is shown by gen.st, which is writable in the first half and read-only
// once the project lists it.
TEST_F(EditorWindows, ReadOnlyRuleByTypeAndMachineGeneratedProjectFiles) {
    // The upper-case KAK in the list shows that the extension is compared without regard to case.
    for (const char* file : {"a.kas", "b.KAK", "c.qcf", "d.klb", "e.klh"})
        EXPECT_TRUE(TxSynEditForm::IsReadOnlySourceFile(Path(file))) << file;
    for (const char* file : {"a.txt", "b.st", "gen.st"})
        EXPECT_FALSE(TxSynEditForm::IsReadOnlySourceFile(Path(file))) << file;
    ASSERT_TRUE(GetCurrentProject().SetPrjFile(Path("p.kpr").c_str(), false));
    // The two entries differ in their last argument, which marks gen.st as machine generated;
    // own.st is the control that being in the project is not enough.
    GetCurrentProject().Insert(KvPrjObject("gen.st", false, true));
    GetCurrentProject().Insert(KvPrjObject("own.st", false, false));
    EXPECT_TRUE(TxSynEditForm::IsReadOnlySourceFile(Path("gen.st")));
    EXPECT_FALSE(TxSynEditForm::IsReadOnlySourceFile(Path("own.st")));
    TxSynEditForm* w = Open(Put("gen.st", "x := 1;\n"));
    ASSERT_NE(w, nullptr);
    // Opening applies the rule to the editor: both the flag and the state the editor reports are
    // read-only, without any call from the test.
    EXPECT_TRUE(w->Editor->ReadOnlyFlag());
    EXPECT_TRUE(w->Editor->ReadOnly());
}

TEST_F(EditorWindows, TheCaptionMarksChangesUntilSaved) {
    TxSynEditForm* w = Open(Put("name.kor", "LD R1\n"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->DockStr()->SetWindowNumber(3, true));
    // Clears the mark first, so that the star seen further down can come from the typing alone.
    Send(w, edmsg::SetModified, 0);
    w->Editor->SetFileName(w->Editor->FileName()); // the caption is built from the name afresh
    EXPECT_EQ(Caption(w), "3: name.kor");
    Type(w, "x");
    // The star goes between the colon of the window number and the name, and the status panel
    // shows the same mark.
    EXPECT_EQ(Caption(w), "3:* name.kor");
    EXPECT_EQ(w->StatusPanelText(1), "*");
    EXPECT_EQ(Send(w, edmsg::Save, 0), 1);
    EXPECT_EQ(Caption(w), "3: name.kor");
    std::ifstream in(Path("name.kor"));
    std::string first;
    std::getline(in, first);
    // The file was written with a bare LF and getline strips just that character, so the CR left
    // at the end shows that saving wrote CRLF line ends.
    EXPECT_EQ(first, "xLD R1\r");
}

TEST_F(EditorWindows, SaveAsAsksBeforeOverwritingAndANewFileStartsInTheProjectFolder) {
    // The folder is given with a trailing slash, while the dialog is expected to start in the same
    // folder without it.
    manager.projectDir = dir.string() + "/";
    TxSynEditForm* w = Open("");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Editor->GetIsNonameFile());
    const std::string taken = Put("taken.txt", "old\n");
    // Stands in for the user: the dialog is accepted with a file that already exists, which is
    // what brings up the overwrite question.
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest&) {
        return platform::FileDialogAnswer{true, taken, 1};
    });
    const std::string before = w->Editor->FileName();
    // Answering No makes SaveAs return false and leaves the editor under its old name, so a
    // refused overwrite can't redirect a later save.
    answers = {IDNO};
    EXPECT_FALSE(w->SaveAs());
    EXPECT_EQ(w->Editor->FileName(), before);
    const auto records = platform::FileDialogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Request.InitialDir, dir.string());
    // The dialog proposes the generated name of the new file, the one the editor carried before
    // the call.
    EXPECT_EQ(records[0].Request.FileName, before);
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_EQ(BoxTexts().back(), "File '" + taken + "' already exists.\nOverwrite?");
    answers = {IDYES};
    EXPECT_TRUE(w->SaveAs());
    EXPECT_EQ(w->Editor->FileName(), taken);
}

TEST_F(EditorWindows, BookmarksGoOnlyWhereTheyAreSet) {
    TxSynEditForm* w = Open(Put("b.txt", "one\ntwo\nthree\nfour\n"));
    ASSERT_NE(w, nullptr);
    w->Editor->SetCaretXY({2, 3});
    w->MenuItem("LM_SetBookmark_0")->trigger();
    w->Editor->SetCaretXY({1, 1});
    // Opening the local menu enables the items of the bookmarks that are set.
    EXPECT_FALSE(w->MenuItem("LM_GotoBookmark_0")->isEnabled());
    // Emitting the signal takes the place of a right click. The menu is then hidden again, as the
    // test needs just the updating done on opening.
    emit w->Editor->customContextMenuRequested(QPoint(5, 5));
    w->EditorPopupMenu->hide();
    EXPECT_TRUE(w->MenuItem("LM_GotoBookmark_0")->isEnabled());
    EXPECT_FALSE(w->MenuItem("LM_GotoBookmark_1")->isEnabled());
    // Calls the method directly, because the menu item for bookmark 1 is disabled and couldn't
    // reach it.
    w->GotoBookmark(1); // not set: the caret stays
    EXPECT_EQ(w->Editor->CaretXY(), (TBufferCoord{1, 1}));
    w->MenuItem("LM_GotoBookmark_0")->trigger();
    EXPECT_EQ(w->Editor->CaretXY(), (TBufferCoord{2, 3}));
}

// The result of the reload message tells the outcome: nonzero when the text was taken from disk, 0
// when the user declined and the old text stayed.
TEST_F(EditorWindows, AChangedAssemblerSourceReloadsWithoutAQuestionOtherFilesAsk) {
    const std::string kas = Put("r.kas", "LD R1\n");
    const std::string txt = Put("r.txt", "old\n");
    TxSynEditForm* a = Open(kas);
    TxSynEditForm* t = Open(txt);
    ASSERT_TRUE(a && t);
    platform::ClearMessageBoxRecords();
    Put("r.kas", "LD R2\n");
    Put("r.txt", "new\n");
    // Sets the file times explicitly, since the rewrite may follow the opening too closely for the
    // time stamp alone to show a change.
    Touch(kas, 1000);
    Touch(txt, 1000);
    EXPECT_NE(Send(a, WM_KV_RELOAD_CHANGED_FILE, 1), 0);
    EXPECT_EQ(a->Editor->LineText(1), "LD R2");
    // The .kas text has already changed at this point, so the empty list proves a reload without a
    // question, not a skipped one.
    EXPECT_TRUE(BoxTexts().empty());
    answers = {IDNO};
    EXPECT_EQ(Send(t, WM_KV_RELOAD_CHANGED_FILE, 1), 0);
    EXPECT_EQ(t->Editor->LineText(1), "old");
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "File " + txt + " \nhas time/date changed. Reload?");
}

TEST_F(EditorWindows, MessagesFindTheFileAndExchangeTheText) {
    TxSynEditForm* w = Open(Put("Main.kak", "line 1\nline 2\nline 3\n"));
    ASSERT_NE(w, nullptr);
    // The strings are passed as raw pointers inside the message, so they are named variables that
    // outlive the call.
    std::string upper = Path("MAIN.KAK");
    std::string other = (dir / "sub" / "Main.kak").string();
    EXPECT_EQ(Send(w, WM_KV_FIND_FILE_WINDOW, reinterpret_cast<WPARAM>(upper.c_str())), static_cast<LRESULT>(w->Handle()));
    // The same file name in another folder is no match: the whole path is compared, though without
    // regard to case, as the line before shows.
    EXPECT_EQ(Send(w, WM_KV_FIND_FILE_WINDOW, reinterpret_cast<WPARAM>(other.c_str())), 0);

    int length = 0;
    char* text = nullptr;
    // The window allocates the text and stores pointer and length through the two addresses. From
    // then on the caller owns the buffer and must free it with delete[].
    EXPECT_EQ(Send(w, WM_KV_GET_EDITOR_TEXT, reinterpret_cast<WPARAM>(&length), reinterpret_cast<LPARAM>(&text)), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "line 1\r\nline 2\r\nline 3\r\n");
    // Three lines of 6 characters plus CR and LF each make 3 * 8 = 24. The closing zero, which the
    // string comparison relies on, is not counted.
    EXPECT_EQ(length, 24);
    delete[] text;

    // Moves the caret off the start so that the check after the exchange can tell a kept caret
    // from a reset one.
    w->Editor->SetCaretXY({3, 2});
    const char* replaced = "new 1\nnew 2\nnew 3\n";
    EXPECT_EQ(Send(w, WM_KV_SET_EDITOR_TEXT, 1, reinterpret_cast<LPARAM>(replaced)), 1);
    EXPECT_EQ(w->Editor->LineText(2), "new 2");
    EXPECT_EQ(w->Editor->CaretXY(), (TBufferCoord{3, 2}));
    EXPECT_TRUE(w->Editor->Modified());
    Send(w, WM_KV_SET_COMMON_MODIFIED, 1);
    EXPECT_TRUE(TxTextFileSynEdit::GlobalModif);
    // The flag is shared by all editors of the class, so it is put back before the window is used
    // further.
    Send(w, WM_KV_SET_COMMON_MODIFIED, 0);

    // Lines and columns count from 1. A zero in either place makes the message do nothing, so the
    // caret is still where the text exchange left it.
    for (const auto& [wp, lp] : std::vector<std::pair<WPARAM, LPARAM>>{{0, 2}, {2, 0}})
        Send(w, WM_KV_GO_TO_POSITION, wp, lp);
    EXPECT_EQ(w->Editor->CaretXY(), (TBufferCoord{3, 2}));
    // The message takes the line first and the column second, the reverse of the caret's
    // coordinate: 3, 2 ends up as {2, 3}.
    Send(w, WM_KV_GO_TO_POSITION, 3, 2);
    EXPECT_EQ(w->Editor->CaretXY(), (TBufferCoord{2, 3}));
}

// Rewriting the directive block must not lose what the user has typed. The new file is made from
// the editor's current text, and the editor then receives the result, with caret and scroll
// position kept.
TEST_F(EditorWindows, TheMainFileDirectivesReplaceTheOpenEditedText) {
    Put("p.kak", "#program P\nstart:\n  LD R1\nend\n");
    ASSERT_TRUE(GetCurrentProject().SetPrjFile(Path("p.kpr").c_str(), false));
    const std::string mainFile = GetCurrentProject().GetMainFile();
    ASSERT_EQ(mainFile, Path("p.kak"));
    TxSynEditForm* w = Open(mainFile);
    ASSERT_NE(w, nullptr);
    // A .kak file opens read-only by its type, so the flag has to go before the typing below can
    // change anything.
    w->Editor->SetReadOnlyFlag(false);
    w->Editor->SetCaretXY({2, 3});
    Type(w, "x");
    const int top = w->Editor->TopLine();
    // The directive block written anew reaches the open editor of the main file.
    ASSERT_TRUE(WriteMainFileDirectives(main->Handle()));
    // Read in binary mode, because the comparison with the editor's buffer below is byte for byte,
    // line ends included.
    std::ifstream in(mainFile, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The block is the project's; the rest is the editor's text, the unsaved edit included.
    EXPECT_NE(written.find("#useoption CPM"), std::string::npos);
    EXPECT_NE(written.find(" x LD R1"), std::string::npos);
    EXPECT_EQ(w->Editor->GetEditorBuffer(), written);
    EXPECT_EQ(w->Editor->CaretXY(), (TBufferCoord{3, 3}));
    EXPECT_EQ(w->Editor->TopLine(), top);
    EXPECT_TRUE(TxTextFileSynEdit::GlobalModif);
    // Reset by hand: the flag is static and would otherwise still be set for whatever runs next in
    // this process.
    TxTextFileSynEdit::GlobalModif = false;

    platform::ClearMessageBoxRecords();
    // The refusal comes before any file dialog, which the empty dialog records confirm.
    Send(w, edmsg::SaveAs);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Cannot change project main file name."});
    EXPECT_TRUE(platform::FileDialogRecords().empty());
}

TEST_F(EditorWindows, TheCloseQuestionAnswersWhetherClosingGoesOn) {
    TxSynEditForm* w = Open(Put("q.txt", "text\n"));
    ASSERT_NE(w, nullptr);
    Type(w, "x");
    answers = {IDCANCEL};
    // The result reads as "stop": nonzero halts the closing, 0 lets it go on. This is the opposite
    // sense to the Save message, which returns 1 for success.
    EXPECT_NE(Send(w, edmsg::CanCloseAll, 1), 0);
    EXPECT_TRUE(w->Editor->Modified());
    // No means going on without saving, so the result is 0 just as if there were nothing to save.
    answers = {IDNO};
    EXPECT_EQ(Send(w, edmsg::CanCloseAll, 1), 0);
    EXPECT_EQ(BoxTexts().back(), "Save changes to '" + Path("q.txt") + "'?");
}

TEST_F(EditorWindows, TheHookBeforeSavingCanStopTheSave) {
    const std::string file = Put("h.st", "a := 1;\n");
    TxSynEditForm* w = Open(file);
    ASSERT_NE(w, nullptr);
    Type(w, "x");
    int asked = 0;
    // The counter rises before the comparison: the first call gives 1 > 1 and refuses, the second
    // 2 > 1 and allows.
    w->EditorBeforeSave = [&](TxSynEditForm&) { return ++asked > 1; };
    // A refused save returns 0, keeps the text marked as modified and leaves the file on disk
    // untouched, so the user can simply try again.
    EXPECT_EQ(Send(w, edmsg::Save, 0), 0);
    EXPECT_TRUE(w->Editor->Modified());
    std::ifstream before(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>()), "a := 1;\n");
    EXPECT_EQ(Send(w, edmsg::Save, 0), 1);
    EXPECT_FALSE(w->Editor->Modified());
    // The hook runs once per save attempt, the refused one included.
    EXPECT_EQ(asked, 2);
}

TEST_F(EditorWindows, CloseAllWithDiscardClosesWithoutAQuestion) {
    const std::string file = Put("d.st", "a := 1;\n");
    TxSynEditForm* w = Open(file);
    ASSERT_NE(w, nullptr);
    Type(w, "x");
    // QPointer turns null by itself when the window is destroyed, so the check below never touches
    // a deleted object.
    QPointer<TxSynEditForm> alive(w);
    platform::ClearMessageBoxRecords();
    Send(w, edmsg::CloseAll, 1);
    // The closed window is deleted once the event loop takes its deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_TRUE(BoxTexts().empty());
    // The result is an index: 0 is the first entry and means found. Discarding the text still
    // records the file among the closed editors.
    EXPECT_EQ(GetClosedTextEditors().FindByName(file), 0);
}

// Closing a project reaches the editors through the lifecycle's interface: a Cancel keeps every window
// open (what was saved stays saved); Close all with No discards and closes them all.
TEST_F(EditorWindows, ClosingAProjectAsksTheEditorsAndACancelKeepsThemOpen) {
    // Confirms that the interface the project code uses leads to the same object the fixture
    // created.
    ASSERT_EQ(GetProjectEditors(), editors.get());
    const std::string a = Put("a.st", "a := 1;\n"), b = Put("b.st", "b := 2;\n");
    QPointer<TxSynEditForm> wa(Open(a)), wb(Open(b));
    ASSERT_TRUE(wa && wb);
    Type(wa, "x");
    Type(wb, "y");
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The answers are used up in order: the first window asked is saved, the second cancels the
    // whole closing.
    answers = {IDYES, IDCANCEL};
    EXPECT_FALSE(GetProjectEditors()->SaveModifiedEditors(true));
    // Which window is asked first is left open, so the test counts the files that changed and
    // expects exactly one.
    EXPECT_EQ(int(read(a) != "a := 1;\n") + int(read(b) != "b := 2;\n"), 1) << "the one answered Yes is saved";
    EXPECT_TRUE(wa && wb);
    EXPECT_NE(wa->Editor->Modified(), wb->Editor->Modified());

    // Picks the file whose window is still modified. The other one was saved in the first round,
    // so a single answer is enough for the second.
    const std::string kept = wa->Editor->Modified() ? a : b, before = read(kept);
    answers = {IDNO};
    EXPECT_TRUE(GetProjectEditors()->CloseAllEditors());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wa.isNull() && wb.isNull());
    EXPECT_EQ(read(kept), before) << "No leaves the file as it is on disk";
}

TEST_F(EditorWindows, AWindowLetsTheDebugStateGoWhenTheMainWindowCloses) {
    TxSynEditForm* w = Open(Put("m.st", "a := 1;\n"));
    ASSERT_NE(w, nullptr);
    // The window holds a pointer to the main window's debug object, and that object in turn finds
    // the editor by file name. Both links have to go when the main window closes, or one side
    // would keep pointing at the other after its end.
    ASSERT_EQ(w->DebugInfo, main->SynDebugInfo());
    EXPECT_EQ(main->SynDebugInfo()->FindEditor(w->Editor->FileName()), w->Editor);
    // Sent to the editor window itself, as the notice that the main window is closing.
    platform::GetWindowLayer().SendMessage(w->Handle(), mainmsg::Closing, 0, 0);
    EXPECT_EQ(w->DebugInfo, nullptr);
    EXPECT_EQ(main->SynDebugInfo()->FindEditor(w->Editor->FileName()), nullptr);
}

TEST_F(EditorWindows, CommunicationLossSwitchesDebugOffAndBackTheUsersSwitchKeepsItOff) {
    TxSynEditForm* w = Open(Put("d.kas", "LD R1\n"));
    ASSERT_NE(w, nullptr);
    w->Editor->SetDebug(true);
    // Losing the connection turns debug off but remembers that it was on, which is why the next
    // call can bring it back together with its button.
    w->TarnSink.On_CommunicationState_Changed(false, nullptr);
    EXPECT_FALSE(w->Editor->Debug());
    w->TarnSink.On_CommunicationState_Changed(true, nullptr);
    EXPECT_TRUE(w->Editor->Debug());
    EXPECT_TRUE(w->Debug_Btn->isChecked());
    w->TarnSink.On_CommunicationState_Changed(false, nullptr);
    // Coming between the loss and the return, this event drops the remembered state, so the
    // connection's return no longer switches debug on.
    w->TarnSink.On_CommunicationState_OnOff(true, nullptr);
    w->TarnSink.On_CommunicationState_Changed(true, nullptr);
    EXPECT_FALSE(w->Editor->Debug());
}

TEST_F(EditorWindows, PrintingWritesHeaderAndContinuationPages) {
    std::string lines;
    for (int i = 0; i < 3; ++i)
        lines += "short line\t" + std::to_string(i) + "\n";
    TxSynEditForm* w = Open(Put("p.txt", lines));
    ASSERT_NE(w, nullptr);
    // Prints to a PDF and counts the page objects in it. The file is read while the printer still
    // exists, so the print job must be finished by the time the message returns.
    auto pages = [&](const std::string& file) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(platform::ToQString(file));
        EXPECT_EQ(Send(w, edmsg::Print, reinterpret_cast<WPARAM>(&printer)), 0);
        std::ifstream in(file, std::ios::binary);
        const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A reverse search limited to position 0 is a test for the prefix, here the signature of a
        // PDF file.
        EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
        int count = 0;
        // The line end in the pattern matters: without it "/Type /Pages", the node above the
        // pages, would be counted too.
        for (std::size_t at = pdf.find("/Type /Page\n"); at != std::string::npos; at = pdf.find("/Type /Page\n", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(pages(Path("short.pdf")), 1);
    // 400 wide letters don't fit across the paper, so the rest of the line goes to a second page
    // although the text still has few lines.
    w->Editor->Lines().Put(1, std::string(400, 'W'));
    EXPECT_EQ(pages(Path("long.pdf")), 2); // the page and its continuation
}

TEST_F(EditorWindows, TheCompilerReadsTheUnsavedTextFromAWorkerThread) {
    TxSynEditForm* w = Open(Put("c.st", "x := 1;\n"));
    ASSERT_NE(w, nullptr);
    Type(w, "x");
    // The compiler's view is the interface, so the call goes through it and not through the
    // concrete class.
    IXEditors& face = *editors;
    std::vector<char> text;
    // Holds three states: -1 until the worker has its answer, then 1 or 0. It is atomic because
    // one thread writes it while the other polls.
    std::atomic<int> found{-1};
    std::thread worker([&] { found = face.GetEditorText(Path("C.ST"), text) ? 1 : 0; });
    // Waits for the answer before joining. Joining at once would block this thread while the
    // worker is still asking for text that belongs to the windows here.
    ASSERT_TRUE(WaitFor([&] { return found != -1; }));
    worker.join();
    EXPECT_EQ(found, 1);
    // The typed x is in the text although the file was not saved, and the lines arrive with CRLF.
    // The upper-case path in the call shows that case doesn't matter.
    EXPECT_EQ(std::string(text.begin(), text.end()), "xx := 1;\r\n");
    std::vector<char> none;
    // For a file without an open editor the call returns false, so the caller has to turn to
    // another source for the text.
    EXPECT_FALSE(face.GetEditorText(Path("other.kas"), none));
}

TEST_F(EditorWindows, TheApplicationServicesSeeTheEditorWindows) {
    TxSynEditForm* w = Open(Put("svc.st", "a := 1;\n"));
    ASSERT_NE(w, nullptr);
    IKvEditorWindows* face = GetKvAppServicesEnvironment().editors;
    ASSERT_EQ(face, editors.get());
    EXPECT_TRUE(face->IsEditorWindow(w->Handle()));
    EXPECT_TRUE(face->IsDockable(w->Handle()));
    EXPECT_FALSE(face->IsEditorWindow(main->Handle()));
    // Services name an editor by a number of its own, apart from the window's handle. The two
    // calls below convert back to the window, and an unknown number gives 0.
    const ULONG editor = face->EditorOf(w->Handle());
    EXPECT_NE(editor, 0u);
    EXPECT_EQ(face->FormOfEditor(editor), w->Handle());
    EXPECT_EQ(face->FormOfEditor(editor + 1000), 0);
    EXPECT_EQ(face->FileName(w->Handle()), Path("svc.st"));
    EXPECT_TRUE(face->IsReadOnlyItemEnabled(w->Handle()));
    face->SetReadOnly(w->Handle(), true);
    EXPECT_TRUE(face->IsReadOnly(w->Handle()));
    face->SetModified(w->Handle(), true);
    EXPECT_TRUE(face->IsModified(w->Handle()));
    // Changing the state through the service goes the same way as typing: the star appears. The
    // search starts at the colon because the window's number isn't fixed here.
    EXPECT_NE(platform::FromQString(w->windowTitle()).find(":* svc.st"), std::string::npos);
}

TEST_F(EditorWindows, TheLocalMenuTakesTheTextsOfTheLanguage) {
    TxSynEditForm* w = Open(Put("l.st", "a := 1;\n"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->MenuItem("LM_Debug")->text(), "Debug");
    EXPECT_EQ(w->MenuItem("LM_ReadOnly")->text(), "Read only");
    windowstest::UseLanguage(LANG_ID_CZECH);
    // Changing the language alone doesn't touch the texts of an open window; this message makes it
    // fetch them again.
    w->Perform(WM_KV_RELOCALIZE, 0, 0);
    const QString czech = w->MenuItem("LM_Debug")->text();
    // The Czech text has been copied by now, so the language goes back to English before the check
    // and later tests find the usual texts.
    windowstest::UseLanguage(LANG_ID_ENGLISH);
    EXPECT_EQ(czech, QString::fromUtf8("Ladění"));
}

// Ctrl+Space asks the IEC plug-in, through the text-editor events, to complete the code at the caret.
TEST_F(EditorWindows, CtrlSpaceRequestsCodeCompletionInAnIecProject) {
    TKvTarnSink plugin;
    plugin.Use_TextEditorAction = true;
    std::vector<std::pair<TSynEdit*, DWORD>> requests;
    // Each request is stored with its editor, so the test can check both how many arrived and for
    // which window.
    plugin.On_TextEditorCommandRequest = [&](TSynEdit* editor, DWORD request) { requests.emplace_back(editor, request); };
    TKvTarnSinkServer server(&plugin);
    ASSERT_EQ(server.Advise(), S_OK);
    TxSynEditForm* w = Open(Put("k.st", "x := 1;\n"));
    ASSERT_NE(w, nullptr);
    main->show();
    main->activateWindow();
    // A shortcut works only in the active window with the focus inside it, so the key presses have
    // to wait for the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    w->Editor->setFocus();
    const auto press = [&] { QTest::keyClick(w->Editor, Qt::Key_Space, Qt::ControlModifier); };
    const char* iecItems[] = {"LM_IECAssistant", "LM_DefineIECVariable", "LM_CompleteCode"};

    GetCurrentProject().SetIsIECProject(false);
    // Setting the project's flag changes no menu by itself; the windows adjust their items when
    // the opening is announced.
    FireProjectOpened(tagEnumCpmType{});
    for (const char* item : iecItems)
        EXPECT_FALSE(w->MenuItem(item)->isEnabled()) << item;
    EXPECT_TRUE(w->MenuItem("LM_Search_IECManager")->isEnabled());
    // A disabled action also ignores its shortcut, so no request may arrive here.
    press();
    EXPECT_TRUE(requests.empty());

    GetCurrentProject().SetIsIECProject(true);
    FireProjectOpened(tagEnumCpmType{});
    for (const char* item : iecItems)
        EXPECT_TRUE(w->MenuItem(item)->isEnabled()) << item;
    EXPECT_EQ(w->MenuItem("LM_CompleteCode")->text(), "Complete code");
    EXPECT_EQ(w->MenuItem("LM_CompleteCode")->shortcut(), QKeySequence("Ctrl+Space"));
    press();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, w->Editor);
    EXPECT_EQ(requests[0].second, 0u);
    EXPECT_EQ(w->Editor->LineText(1), "x := 1;") << "the key types nothing";
    // The menu item and the key lead to the same request, so the count goes from 1 to 2.
    w->MenuItem("LM_CompleteCode")->trigger();
    EXPECT_EQ(requests.size(), 2u);
    GetCurrentProject().SetIsIECProject(false);
    // The server holds a pointer to the local plugin object, so it is disconnected before that
    // object ends.
    server.Unadvise();
}

// ---- the main window's helpers ----

TEST_F(EditorWindows, OpeningAShownFileActivatesItsWindowAndMovesTheCaret) {
    const std::string file = Put("o.txt", "1\n2\n3\n4\n");
    TxSynEditForm* first = Open(file);
    ASSERT_NE(first, nullptr);
    // Puts another window in front, so the later check on the current page proves that the first
    // was activated again.
    ASSERT_NE(Open(Put("other.txt", "x\n")), nullptr);
    ASSERT_NE(main->CentralDockPageCtrl->currentWidget(), first);
    // Another program changed the file: opening it again runs the window's watch, which asks.
    Put("o.txt", "one\ntwo\nthree\nfour\n");
    Touch(file, 1000);
    platform::ClearMessageBoxRecords();
    answers = {IDYES};
    const auto count = KvDockStr::DockableForms().size();
    TxSynEditForm* again = Open(file, 3);
    EXPECT_EQ(again, first);
    EXPECT_EQ(KvDockStr::DockableForms().size(), count);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"File " + file + " \nhas time/date changed. Reload?"});
    EXPECT_EQ(first->Editor->LineText(1), "one");
    EXPECT_EQ(first->Editor->CaretY(), 3);
    EXPECT_EQ(main->CentralDockPageCtrl->currentWidget(), first);
    // Unchanged since, it opens without a question; line 0 leaves the caret.
    platform::ClearMessageBoxRecords();
    EXPECT_EQ(Open(file, 0), first);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(first->Editor->CaretY(), 3);
}

TEST_F(EditorWindows, FileNewAndFileOpenOfTheMainWindowOpenEditorWindows) {
    const auto before = KvDockStr::DockableForms().size();
    main->Commands()->Action("File_NewSource_Action")->trigger();
    ASSERT_EQ(KvDockStr::DockableForms().size(), before + 1);
    // New windows are added at the end of the list, so the last entry is the one just created.
    auto* created = qobject_cast<TxSynEditForm*>(KvDockStr::DockableForms().back());
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->Editor->GetIsNonameFile());
    const std::string file = Put("opened.st", "x := 1;\n");
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest&) {
        return platform::FileDialogAnswer{true, file, 1};
    });
    main->Commands()->Action("File_Open_Action")->trigger();
    ASSERT_EQ(KvDockStr::DockableForms().size(), before + 2);
    auto* opened = qobject_cast<TxSynEditForm*>(KvDockStr::DockableForms().back());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Editor->FileName(), file);
    EXPECT_NE(main->CentralDockPageCtrl->indexOf(opened), -1);
}

TEST_F(EditorWindows, ALibraryByBareNameResolvesThroughTheLibraryList) {
    const std::string body = "X\r\n";
    // The text is X, CR and LF, which gives the length 3. There is no code part, so its sum is 0.
    const auto trailer = MakeLibraryTrailer(3, LibraryByteSum(body.data(), 3), 0, 0);
    fs::create_directories(dir / "lib");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before it is opened below.
    std::ofstream((dir / "lib" / "base.klb").string(), std::ios::binary) << body << std::string(trailer.begin(), trailer.end());
    KvLibraries::SetSystemLibDir((dir / "lib").string());
    TxSynEditForm* w = editors->OpenFileInEditor("base.klb", main->CentralDockPageCtrl, 1, 0, true);
    // The folder is a static setting. It is reset ahead of the checks, since a failing ASSERT
    // leaves the test at once.
    KvLibraries::SetSystemLibDir("");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Editor->FileName(), (dir / "lib" / "base.klb").string());
}

TEST_F(EditorWindows, ReopeningAClosedFileRestoresItsStateAndDropsTheEntry) {
    const std::string file = Put("c.txt", "one\ntwo\nthree\n");
    TxSynEditForm* w = Open(file);
    ASSERT_NE(w, nullptr);
    w->Editor->SetCaretXY({2, 2});
    w->MenuItem("LM_SetBookmark_4")->trigger();
    w->Editor->SetSelection({1, 3}, {4, 3});
    delete w; // closing keeps the file's entry
    ASSERT_EQ(GetClosedTextEditors().FindByName(file), 0);
    TxSynEditForm* again = Open(file);
    ASSERT_NE(again, nullptr);
    // Reopening takes the entry out of the list, so -1, not found, is right here. Bookmark and
    // selection now live in the window again.
    EXPECT_EQ(GetClosedTextEditors().FindByName(file), -1);
    EXPECT_EQ(again->Editor->SelText(), "thr");
    int x = 0, y = 0;
    ASSERT_TRUE(again->Editor->GetBookMark(4, x, y));
    EXPECT_EQ(y, 2);
}

TEST_F(EditorWindows, AMissingFileIsToldAndOpensNoWindow) {
    const auto before = KvDockStr::DockableForms().size();
    EXPECT_EQ(Open(Path("none.txt")), nullptr);
    // The null result alone wouldn't show a window that was created and then left behind, so the
    // list is counted as well.
    EXPECT_EQ(KvDockStr::DockableForms().size(), before);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Soubor '" + Path("none.txt") + "' neexistuje."});
}

// The controller stopped at a trap counts as running the program.
TEST_F(EditorWindows, AWindowOpenedWhileTheControllerRunsStartsInDebugMode) {
    TxSynEditForm* before = Open(Put("before.kas", "LD R1\n"));
    ASSERT_NE(before, nullptr);
    ASSERT_NO_FATAL_FAILURE(Connect());
    main->Plc()->Mode = 4;
    ASSERT_EQ(main->Plc()->getMode(), 4);
    TxSynEditForm* w = Open(Put("run.kas", "LD R1\n"));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Editor->Debug());
    EXPECT_FALSE(before->Editor->Debug());
    // Opening a file that is already shown just brings its window forward; the debug mode is
    // chosen when a window is created.
    Open(Path("before.kas"));
    EXPECT_FALSE(before->Editor->Debug());
}

TEST_F(EditorWindows, TheCurrentEditorFillsTheStatusPanelsUnlessItFloats) {
    TxSynEditForm* w = Open(Put("s.txt", "abc\ndef\n"));
    ASSERT_NE(w, nullptr);
    // Makes this the current editor directly, without depending on keyboard focus.
    editors->EditorEntered(*w->Editor);
    w->Editor->SetCaretXY({3, 2});
    // The panel shows line, then column, so the caret {3, 2} reads 2:3.
    EXPECT_EQ(main->StatusPanelText(0), "2:3");
    Type(w, "x");
    EXPECT_EQ(main->StatusPanelText(1), "Modified");
    EXPECT_TRUE(main->Commands()->Action("File_Save_Action")->isEnabled());
    // While docked, the window leaves its status to the main window and keeps its own bar hidden.
    EXPECT_TRUE(w->StatusBar->isHidden());
    w->DockStr()->Float(QRect(50, 50, 300, 200));
    w->Editor->SetCaretXY({1, 1});
    // A floating window no longer writes to the main panels. They keep the last docked state, 2:4,
    // reached when the typed x moved the caret from column 3 to 4.
    EXPECT_EQ(main->StatusPanelText(0), "2:4");
    EXPECT_TRUE(WaitFor([&] { return !w->StatusBar->isHidden(); }));
    EXPECT_EQ(w->StatusPanelText(0), "1:1");
    editors->ForgetCurrentEditor(w->Editor);
    EXPECT_EQ(main->StatusPanelText(0), "");
}

TEST_F(EditorWindows, NewFilesAreRefusedWhenEveryNonameNumberIsTaken) {
    std::vector<std::string> names;
    // The numbers for unnamed files come from one shared pool of 255. Taking them all here leaves
    // none for File New, which then shows a message and opens nothing.
    for (int i = 0; i < 255; ++i)
        names.push_back(TxTextFileSynEdit::NonameNumbers.TakeName(TxTextFileSynEdit::DefaultExt));
    const auto before = KvDockStr::DockableForms().size();
    main->Commands()->Action("File_NewSource_Action")->trigger();
    EXPECT_EQ(KvDockStr::DockableForms().size(), before);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{GetMsgStr(12916)});
    // The pool is static, so the names must go back or no later test could create a new file.
    for (const std::string& name : names)
        TxTextFileSynEdit::NonameNumbers.ReleaseName(name, TxTextFileSynEdit::DefaultExt);
}

TEST_F(EditorWindows, TheSymbolHintNamesMacrosValuesAndComments) {
    // The second argument is the kind of symbol: 1 is a macro and shows no value, 0 a plain one
    // with value and optional comment. Kind 2 gives no hint at all, even with a value.
    EXPECT_EQ(SymbolHintText("M", 1, "", ""), "M: MAKRO");
    EXPECT_EQ(SymbolHintText("S", 2, "x", ""), "");
    EXPECT_EQ(SymbolHintText("LIMIT", 0, "100", "upper bound"), "LIMIT: 100    ; upper bound");
    NewCompileResults();
    // Define takes a pointer to writable characters, so the definitions are kept in local strings
    // instead of literals.
    std::string limit = "LIMIT 100";
    std::string macro = "MAC";
    GetTheLookupTable()->Define(limit.data(), 0, 1, "a.kas", KvLookupTable::kGlobal, SYMKIND_PLAIN, 0);
    GetTheLookupTable()->Define(macro.data(), 0, 1, "a.kas", KvLookupTable::kGlobal, SYMKIND_MACRO, 0);
    // The line is searched for a known symbol without regard to case. The line's own comment
    // appears only when no symbol is found, as the third call shows.
    EXPECT_EQ(SymbolHintOfLine("  ld limit ; load it"), "LIMIT: 100");
    EXPECT_EQ(SymbolHintOfLine("mac r1"), "MAC: MAKRO");
    EXPECT_EQ(SymbolHintOfLine("  ld r1 ; load it"), "; load it");
    // Reports success as its result and hands over the name through the reference. On success the
    // name replaces the value in the hint; macros have no value and stay as they are.
    const AbsoluteNameLookup absolute = [](const std::string& value, std::string& name) {
        return value == "100" && (name = "%MW100", true);
    };
    EXPECT_EQ(SymbolHintOfLine("ld limit", absolute), "LIMIT: %MW100");
    EXPECT_EQ(SymbolHintOfLine("mac", absolute), "MAC: MAKRO");
    // A structured variable's item: its address from the variable's and the item's offset.
    ASSERT_NE(DefineStructure(*GetTheLookupTable(), "SX", "INT[6] pad, WORD b, BOOL f, BOOL g"), nullptr);
    std::string variable = "V SX R100";
    GetTheLookupTable()->Define(variable.data(), 0, 1, "a.kas", KvLookupTable::kGlobal, SYMKIND_STRUCTVAR, 0);
    // The array pad takes 6 * 2 = 12 bytes, so b starts at 100 + 12 = 112 and, being a word, is
    // shown as RW112.
    EXPECT_EQ(SymbolHintOfLine("ld v~b"), "V~B: RW112");
    // The word b fills bytes 112 and 113, so the bits start at byte 114: f is bit 0 and g bit 1.
    EXPECT_EQ(SymbolHintOfLine("ld v~g"), "V~G: R114.1");
    // An unknown item doesn't empty the hint: it falls back to the whole variable with its type
    // and address.
    EXPECT_EQ(SymbolHintOfLine("ld v~none"), "V: SX R100");
    TxSynEditForm* w = Open(Put("h.kas", "LD R1\nLD LIMIT\n"));
    ASSERT_NE(w, nullptr);
    editors->EditorEntered(*w->Editor);
    w->Editor->SetCaretXY({1, 2});
    main->SynDebugInfo()->SetCursorLine(w->Editor->FileName(), 2);
    // Showing the debug line is what puts the hint into the window's status bar, for the line set
    // just before.
    editors->DebugLineShown(w->Handle());
    EXPECT_EQ(platform::FromQString(w->StatusBarL->text()), "LIMIT: 100");
    FreeCompileResults();
}

TEST_F(EditorWindows, TheProgramPointerFollowsTheCaretToAnotherTraceItem) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(WaitFor([&] { return main->Plc()->GetCommThread() && main->Plc()->GetCommThread()->Running(); }));
    const std::string file = Put("t.kas", "LD R1\nLD R2\nLD R3\n");
    TxSynEditForm* w = Open(file);
    ASSERT_NE(w, nullptr);
    Compile(file, {{1, 0x10}, {2, 0x24}});
    main->Plc()->ProgramVerified = true; // the controller holds this program: its pointer reads back
    ProbeForm probe;
    // Sets bit 7 of the command word, without which the pointer is not passed on to the
    // controller; the end of the test clears it to show that.
    main->Plc()->CommandWord = 0x80;
    editors->EditorEntered(*w->Editor);
    w->Editor->SetDebug(true);
    w->Editor->SetCaretXY({1, 1});
    EXPECT_EQ(editors->SyncProgPtrWithCursor(w->Editor), 0x10);
    EXPECT_EQ(main->Plc()->GetProgPtr(), 0x10);
    probe.received.clear();
    // Cleared by hand, so that if it stays false below, no new pointer write was asked for.
    main->Plc()->ProgramPointerPending = false;
    w->Editor->SetCaretXY({3, 1}); // the same item
    EXPECT_EQ(editors->SyncProgPtrWithCursor(w->Editor), 0x10);
    EXPECT_TRUE(probe.received.empty());
    EXPECT_FALSE(main->Plc()->ProgramPointerPending);
    w->Editor->SetCaretXY({1, 2}); // the caret's own move already synchronises
    // Exactly one notice for the move to the other line, and the explicit call further down merely
    // confirms the address.
    EXPECT_EQ(std::count(probe.received.begin(), probe.received.end(), edmsg::ProgPtrItem), 1);
    EXPECT_EQ(main->Plc()->GetProgPtr(), 0x24);
    EXPECT_EQ(editors->SyncProgPtrWithCursor(w->Editor), 0x24);
    // Without command-word bit 7 the controller's pointer stays where it was.
    main->Plc()->CommandWord = 0;
    w->Editor->SetCaretXY({1, 1});
    // The result is the address of the item under the caret, not the controller's pointer: it
    // gives 0x10 while the controller stays at 0x24.
    EXPECT_EQ(editors->SyncProgPtrWithCursor(w->Editor), 0x10);
    EXPECT_EQ(main->Plc()->GetProgPtr(), 0x24);
    FreeCompileResults();
}

// A plug-in's text-editor sink: what the IEC commands of the local menu tell it.
class IecCommandSink final : public platform::ComObject<ITarnTextEditorEvents> {
public:
    // The events the test doesn't look at succeed without leaving a trace, so the list holds
    // nothing but the four commands.
    HRESULT OnCurrentTextEditorChanged(ULONG, VARIANT_BOOL) override { return S_OK; }
    HRESULT OnTextEditorContentModified(ULONG) override { return S_OK; }
    HRESULT OnTextEditorIECAssistant(ULONG editor) override { return Tell("assistant", editor); }
    HRESULT OnTextEditorIECManager(ULONG editor) override { return Tell("manager", editor); }
    HRESULT OnTextEditorIECVariableSelection(LPCSTR, ULONG, ULONG) override { return S_OK; }
    HRESULT OnTextEditorFileIECVariableSelection(LPCSTR name, LPCSTR file, ULONG line, ULONG form,
                                                 ULONG answer) override {
        // Joins all arguments with bars into one string, so a single comparison covers their
        // values and their order.
        told.push_back("define|" + std::string(name) + "|" + file + "|" + std::to_string(line) + "|" +
                       std::to_string(form) + "|" + std::to_string(answer));
        return S_OK;
    }
    HRESULT OnTextEditorFileVariableInsert(LPCSTR file, ULONG editor) override {
        told.push_back("insert|" + std::string(file) + "|" + std::to_string(editor));
        return S_OK;
    }
    HRESULT OnTextEditorCommandRequest(ULONG, ULONG) override { return S_OK; }
    std::vector<std::string> told;

private:
    HRESULT Tell(const char* what, ULONG editor) {
        told.push_back(std::string(what) + "|" + std::to_string(editor));
        return S_OK;
    }
};

TEST_F(EditorWindows, TheIecCommandsTellTheSinksTheWindowItsFileLineAndEditor) {
    KvSinkListPoint* point = GetSinkListPoint(kPointTextEditor);
    ASSERT_NE(point, nullptr);
    auto sink = platform::MakeComObject<IecCommandSink>();
    ULONG cookie = 0;
    // The cookie identifies this connection and is needed to take the sink off again.
    ASSERT_EQ(point->Advise(static_cast<ITarnTextEditorEvents*>(sink.Get()), &cookie), S_OK);
    TxSynEditForm* w = Open(Put("iec.st", "a := 1;\nb := 2;\nc := 3;\n"), 3);
    ASSERT_NE(w, nullptr);
    const std::string editor = std::to_string(HandleOfEditor(w->Editor));
    ASSERT_NE(editor, "0");
    // As in an IEC project, where the project's opening enables them.
    for (const char* name : {"LM_IECAssistant", "LM_DefineIECVariable", "LM_Search_IECManager", "LM_InsertVariable"}) {
        // Triggering a disabled action does nothing in Qt, so each item is enabled first.
        w->MenuItem(name)->setEnabled(true);
        w->MenuItem(name)->trigger();
    }
    // The sink leaves the shared point before the check. Its record stays readable, as the local
    // pointer still holds a reference.
    point->Unadvise(cookie);
    // The order is that of the triggers. Define passes the window's handle, with an empty name and
    // 0 as the last argument, while the other three pass the editor's number.
    EXPECT_EQ(sink->told, (std::vector<std::string>{
                              "assistant|" + editor,
                              "define||" + Path("iec.st") + "|3|" + std::to_string(w->Handle()) + "|0",
                              "manager|" + editor,
                              "insert|" + Path("iec.st") + "|" + editor,
                          }));
}

} // namespace
