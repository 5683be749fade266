// ITarnTextEditor of the application object over fake editor windows and a fake message catcher.
#include "AppServicesFakes.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Fixture whose catcher window plays the part that opens files: it notes each request in opened
// and adds an editor window, whose handle becomes the answer to the message.
class TextEditorTest : public AppProjectTest {
protected:
    void SetUp() override {
        AppProjectTest::SetUp();
        // The message catcher opens a file in a new editor window.
        catcher = ui.AddForm("Catcher", [this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            // The message carries the path as a char pointer in wParam and the line in lParam. An
            // answer of zero means that no window was opened, which OpenTextEditorFile reports as
            // E_FAIL.
            if (msg != appmsg::OpenFileAtLine || !opens)
                return 0;
            opened.emplace_back(reinterpret_cast<const char*>(w), static_cast<int>(l));
            return editors.Add(reinterpret_cast<const char*>(w));
        });
        editor = As<ITarnTextEditor>();
    }
    void TearDown() override {
        // Released before the base class tears down, so that this reference to the application
        // object does not outlast the fixture's own cleanup.
        editor.Reset();
        AppProjectTest::TearDown();
    }

    HWND catcher = 0;
    // A test clears this to make the catcher refuse to open files.
    bool opens = true;
    std::vector<std::pair<std::string, int>> opened;
    platform::ComPtr<ITarnTextEditor> editor;
};

TEST_F(TextEditorTest, OpenAtLineZeroOpensAtTheFirstLine) {
    ULONG form = 0;
    EXPECT_EQ(editor->OpenTextEditorFile("/p/a.st", 0, &form), S_OK);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(std::string("/p/a.st"), 1));
    EXPECT_TRUE(editors.IsEditorWindow(static_cast<HWND>(form)));
    EXPECT_EQ(editor->OpenTextEditorFile("/p/a.st", 40, &form), S_OK);
    EXPECT_EQ(opened[1].second, 40);
    opens = false;
    EXPECT_EQ(editor->OpenTextEditorFile("/p/b.st", 3, &form), E_FAIL);
    EXPECT_EQ(form, 0u);
    EXPECT_EQ(editor->OpenTextEditorFile("/p/b.st", 3, nullptr), E_INVALIDARG);
}

TEST_F(TextEditorTest, EditorOfAFileAndFormOfAnEditor) {
    const HWND form = editors.Add(dir + "/a.st");
    ULONG control = 5;
    // A file that no editor shows is no error: the call succeeds with control 0. "A.ST" then finds
    // the window of "a.st", as names are compared without regard to case.
    EXPECT_EQ(editor->GetTextEditor((dir + "/b.st").c_str(), &control), S_OK);
    EXPECT_EQ(control, 0u);
    EXPECT_EQ(editor->GetTextEditor((dir + "/A.ST").c_str(), &control), S_OK);
    EXPECT_EQ(control, editors.editors[form].control);
    const ULONG shown = control;
    EXPECT_EQ(editor->GetTextEditor("", &control), E_INVALIDARG);
    EXPECT_EQ(control, 0u);
    EXPECT_EQ(editor->GetTextEditor(nullptr, &control), E_INVALIDARG);
    // The refused calls above leave control at 0, so the handle found earlier is put back for the
    // form lookup and the current-editor check below.
    control = shown;
    EXPECT_EQ(editor->GetTextEditor("x", nullptr), E_INVALIDARG);

    ULONG owner = 9;
    EXPECT_EQ(editor->GetFormOfTextEditor(control, &owner), S_OK);
    EXPECT_EQ(owner, form);
    EXPECT_EQ(editor->GetFormOfTextEditor(0x12345, &owner), S_OK); // no editor control
    EXPECT_EQ(owner, 0u);
    EXPECT_EQ(editor->GetFormOfTextEditor(0, &owner), E_INVALIDARG);

    // The current editor is given as the control, not as the form around it, so the answer equals
    // control.
    commands.currentEditor = control;
    EXPECT_EQ(editor->GetCurrentTextEditor(&owner), S_OK);
    EXPECT_EQ(owner, control);
    EXPECT_EQ(editor->GetCurrentTextEditor(nullptr), E_INVALIDARG);
}

TEST_F(TextEditorTest, FileNameOfAFormThatIsNoEditorWindowIsNull) {
    const HWND form = editors.Add(dir + "/a.st");
    const HWND other = editors.Add(dir + "/panel.kpn", false);
    // Starts as a non-null value so that the checks prove the calls write null themselves. Both a
    // window added as no text editor and the catcher, which is no editor window at all, give S_OK
    // with null.
    LPSTR text = reinterpret_cast<LPSTR>(1);
    EXPECT_EQ(editor->GetTextEditorFileName(other, &text), S_OK);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(editor->GetTextEditorFileName(catcher, &text), S_OK);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(editor->GetTextEditorFileName(form, &text), S_OK);
    EXPECT_EQ(Take(text), dir + "/a.st");
    EXPECT_EQ(editor->GetTextEditorFileName(0, &text), E_INVALIDARG);
}

TEST_F(TextEditorTest, RenameRefusesAShownOrExistingNameAndKeepsTheModifiedMark) {
    const HWND form = editors.Add(dir + "/a.st");
    // Two ways for a name to be taken: b.st is shown in a window but was never written to disk,
    // and disk.st exists on disk but no window shows it. Either refusal must leave the name and
    // the modified mark as they were.
    editors.Add(dir + "/b.st");
    std::ofstream(dir + "/disk.st") << "x";
    editors.editors[form].modified = true;
    for (const std::string& taken : {dir + "/b.st", dir + "/disk.st"}) {
        EXPECT_EQ(editor->SetTextEditorFileName(form, taken.c_str()), E_FAIL) << taken;
        EXPECT_EQ(editors.editors[form].file, dir + "/a.st");
        EXPECT_TRUE(editors.editors[form].modified);
    }
    // The first pass renames a.st to new1.st with the mark set, the second renames new1.st to
    // new2.st with it clear. Each time the mark comes through unchanged, as a rename neither saves
    // nor dirties the text.
    for (bool modified : {true, false}) {
        editors.editors[form].modified = modified;
        const std::string name = dir + (modified ? "/new1.st" : "/new2.st");
        EXPECT_EQ(editor->SetTextEditorFileName(form, name.c_str()), S_OK);
        EXPECT_EQ(editors.editors[form].file, name);
        EXPECT_EQ(editors.editors[form].modified, modified);
        EXPECT_FALSE(fs::exists(name)) << "nothing is written";
    }
    EXPECT_EQ(editor->SetTextEditorFileName(catcher, (dir + "/c.st").c_str()), E_INVALIDARG);
}

// SetReadOnly answers with the state before the call, S_OK for read-only and S_FALSE for writable.
// Setting it on a fresh window therefore gives S_FALSE, and clearing it afterwards gives S_OK.
TEST_F(TextEditorTest, ReadOnlyFollowsTheMenuItem) {
    const HWND form = editors.Add(dir + "/a.st");
    EXPECT_EQ(editor->GetReadOnly(form), S_FALSE);
    EXPECT_EQ(editor->SetReadOnly(form, 1), S_FALSE); // it was not read-only
    EXPECT_EQ(editor->GetReadOnly(form), S_OK);
    EXPECT_EQ(editor->SetReadOnly(form, 0), S_OK);
    // Without the menu item the state cannot be switched: the call fails and the window stays
    // writable, as the previous call left it.
    editors.editors[form].readOnlyItem = false;
    EXPECT_EQ(editor->SetReadOnly(form, 1), E_FAIL);
    EXPECT_FALSE(editors.editors[form].readOnly);
    EXPECT_EQ(editor->SetReadOnly(catcher, 1), E_INVALIDARG);
    EXPECT_EQ(editor->GetReadOnly(0x4242), E_INVALIDARG);
}

TEST_F(TextEditorTest, SaveAndUpdate) {
    const HWND form = editors.Add(dir + "/a.st");
    const HWND other = editors.Add(dir + "/b.st");
    EXPECT_EQ(editor->SaveTextEditorFile(form), S_OK);
    EXPECT_EQ(editors.editors[form].saves, 1);
    EXPECT_EQ(editor->SaveTextEditorFile(catcher), E_INVALIDARG);
    // A name relative to the project reaches the window of that file only.
    EXPECT_EQ(editor->UpdateTextEditorFile("a.st", -1), S_OK);
    // The flag -1 arrives at the window as 1, and 0 below arrives as 0.
    EXPECT_EQ(editors.editors[form].reloads, 1);
    EXPECT_EQ(editors.editors[form].reloadAsk, 1u);
    EXPECT_EQ(editors.editors[other].reloads, 0);
    // A null name means all editor windows: form goes from one reload to two, and other from none
    // to one.
    EXPECT_EQ(editor->UpdateTextEditorFile(nullptr, 0), S_OK);
    EXPECT_EQ(editors.editors[form].reloads, 2);
    EXPECT_EQ(editors.editors[other].reloads, 1);
    EXPECT_EQ(editors.editors[other].reloadAsk, 0u);
}

TEST_F(TextEditorTest, GlobalFont) {
    int size = 0;
    LPSTR name = nullptr;
    EXPECT_EQ(editor->GetGlobalFont(&size, &name), S_OK);
    EXPECT_EQ(size, 11);
    EXPECT_EQ(Take(name), "DejaVu Sans Mono");
}

} // namespace
