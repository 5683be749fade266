#include "projects/KvMainFileDirectives.h"
#include "projects/KvMainFileEditorMessages.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProject.h"
#include "ProjectTestSupport.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// An editor window as the editor subsystem answers its messages; it logs what it was asked.
struct EditorWindow {
    std::string file;
    std::string text;
    bool handsOut = true;
    bool reloads = false;
    std::vector<std::string> log;
    std::function<void()> onReload;

    LRESULT Handle(HWND self, UINT msg, WPARAM wParam, LPARAM lParam) {
        switch (msg) {
        case WM_KV_FIND_FILE_WINDOW:
            return strcasecmp(reinterpret_cast<const char*>(wParam), file.c_str()) == 0 ? self : 0;
        case WM_KV_RELOAD_CHANGED_FILE:
            log.push_back("reload");
            if (onReload)
                onReload();
            return reloads ? 1 : 0;
        case WM_KV_GET_EDITOR_TEXT: {
            log.push_back("text out");
            if (!handsOut)
                return 0;
            char* copy = new char[text.size() + 1];
            std::memcpy(copy, text.c_str(), text.size() + 1);
            *reinterpret_cast<int*>(wParam) = static_cast<int>(text.size());
            *reinterpret_cast<char**>(lParam) = copy;
            return 1;
        }
        case WM_KV_SET_EDITOR_TEXT:
            log.push_back("text in " + std::to_string(wParam));
            text = reinterpret_cast<const char*>(lParam);
            return 1;
        case WM_KV_SET_COMMON_MODIFIED:
            log.push_back("modified " + std::to_string(wParam));
            return 0;
        }
        return 0;
    }
};

class EditorMessages : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        main_ = Path("P/Line1.kak");
        WriteText(main_, Crlf({"#program Line1 , V1.0", "#usefile \"a.kas\""}));
        ASSERT_TRUE(GetCurrentProject().SetPrjFile(Path("P/Line1.plc").c_str(), false));
        editor_.file = main_;
        editorForm_ = layer_.AddForm(
            "editor", [this](HWND f, UINT m, WPARAM w, LPARAM l) { return editor_.Handle(f, m, w, l); });
        // The hidden catcher of open-file requests.
        layer_.AddForm("catcher", [this](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m != WM_KV_OPEN_FILE_AT_LINE)
                return 0;
            opened_.push_back(std::string(reinterpret_cast<const char*>(w)) + ":" + std::to_string(l));
            return 1;
        });
        SetMainFileEditors(&editors_);
    }
    int ReceivedBy(HWND form) const {
        int n = 0;
        for (const auto& d : layer_.Deliveries())
            n += d.form == form && d.msg == WM_KV_MAIN_FILE_DIRECTIVES_CHANGED ? 1 : 0;
        return n;
    }
    KvMessageMainFileEditors editors_;
    EditorWindow editor_;
    HWND editorForm_ = 0;
    std::vector<std::string> opened_;
    std::string main_;
};

TEST_F(EditorMessages, TheOpenEditorsTextIsReadWrittenAndGivenBackUnmodified) {
    editor_.text = Crlf({"#program Edited , V2.0", "#usefile \"b.kas\"", "typed, not saved"});
    // The lists were empty: reading them from the text is a difference.
    EXPECT_TRUE(ReadMainFileDirectives(observer_, true, true));
    EXPECT_EQ(GetProgramIdentification().ProgramName, "Edited");
    ASSERT_EQ(GetCurrentProject().GetCount(), 1);
    EXPECT_STREQ(GetCurrentProject().FileAt(0), "b.kas");
    editor_.log.clear();
    ASSERT_TRUE(WriteMainFileDirectives(observer_));
    // Compared with the disk, which still holds the old text: written, and the editor takes the new
    // text as not modified while the editors' common flag is set.
    EXPECT_EQ(editor_.log, (std::vector<std::string>{"text out", "text in 0", "modified 1"}));
    EXPECT_EQ(ReadText(main_), editor_.text);
    EXPECT_NE(editor_.text.find("typed, not saved"), std::string::npos);
    EXPECT_EQ(ReceivedBy(observer_), 0); // the owner is not told
    EXPECT_EQ(ReceivedBy(editorForm_), 1);

    // Equal to the disk now: nothing written, nothing sent.
    editor_.log.clear();
    layer_.ClearDeliveries();
    ASSERT_TRUE(WriteMainFileDirectives(observer_));
    EXPECT_EQ(editor_.log, (std::vector<std::string>{"text out"}));
    EXPECT_EQ(Received(WM_KV_MAIN_FILE_DIRECTIVES_CHANGED), 0);
}

TEST_F(EditorMessages, AnEditorOfAnotherFileIsNotAsked) {
    editor_.file = Path("P/other.kas");
    ReadMainFileDirectives(observer_, true, true);
    EXPECT_EQ(GetProgramIdentification().ProgramName, "Line1"); // from the disk
    EXPECT_TRUE(editor_.log.empty());
    // Not forced and no editor holds the file: nothing to read.
    EXPECT_FALSE(ReadMainFileDirectives(observer_, false, true));
}

TEST_F(EditorMessages, AnUnforcedReadGoesOnOnlyWhenTheEditorReloaded) {
    editor_.text = Crlf({"#program Reloaded , V1.0"});
    EXPECT_FALSE(ReadMainFileDirectives(observer_, false, false));
    EXPECT_EQ(editor_.log, (std::vector<std::string>{"reload"}));
    EXPECT_NE(GetProgramIdentification().ProgramName, "Reloaded");
    editor_.reloads = true;
    ReadMainFileDirectives(observer_, false, false);
    EXPECT_EQ(GetProgramIdentification().ProgramName, "Reloaded");
}

TEST_F(EditorMessages, AnEditorThatKeepsItsTextBackStopsTheRewrite) {
    editor_.handsOut = false;
    const std::string before = ReadText(main_);
    EXPECT_FALSE(WriteMainFileDirectives(observer_));
    EXPECT_EQ(BoxTexts().back(), "Cannot read content of the open file\n'" + main_ + "'.");
    EXPECT_EQ(ReadText(main_), before);
    EXPECT_EQ(editor_.log, (std::vector<std::string>{"text out"}));
}

TEST_F(EditorMessages, ALineInErrorIsOpenedAtItsLine) {
    editor_.text = Crlf({"#program Line1 , V1.0", "#usefile", "#useoption CPM = 12"});
    ReadMainFileDirectives(observer_, true, true);
    EXPECT_EQ(opened_, (std::vector<std::string>{main_ + ":2", main_ + ":3"}));
}

TEST_F(EditorMessages, TheMainWindowsMessagesAndTheirGuard) {
    HWND mainWindow = layer_.AddForm("main", [](HWND self, UINT m, WPARAM w, LPARAM) -> LRESULT {
        return HandleMainFileDirectiveMessage(self, m, w) ? 1 : 0;
    });
    editor_.text = ReadText(main_);
    // 33833 reads with rebuilt lists and rewrites what differs: the block gains its option lines.
    layer_.SendMessage(mainWindow, WM_KV_READ_MAIN_FILE_DIRECTIVES, 1, 0);
    ASSERT_EQ(GetCurrentProject().GetCount(), 1);
    EXPECT_NE(ReadText(main_).find("#program Line1 , V1.0\r\n;<ActionName/>"), std::string::npos);
    EXPECT_NE(ReadText(main_).find("#useoption CPM ="), std::string::npos);
    EXPECT_EQ(ReceivedBy(observer_), 1);
    EXPECT_EQ(ReceivedBy(mainWindow), 0); // the owner is not told of its own rewrite

    // While 33833 runs a further 33833 or 35019 is ignored.
    int nested = 0;
    editor_.onReload = [&] {
        ++nested;
        layer_.SendMessage(mainWindow, WM_KV_READ_MAIN_FILE_DIRECTIVES, 1, 0);
        layer_.SendMessage(mainWindow, WM_KV_MAIN_FILE_DIRECTIVES_CHANGED, 0, 0);
    };
    editor_.text += "#usefile \"b.kas\"\r\n";
    editor_.log.clear();
    layer_.SendMessage(mainWindow, WM_KV_READ_MAIN_FILE_DIRECTIVES, 1, 0);
    EXPECT_EQ(nested, 1);
    ASSERT_EQ(GetCurrentProject().GetCount(), 2);
    // One read and one rewrite: the nested messages asked for no text.
    EXPECT_EQ(std::count(editor_.log.begin(), editor_.log.end(), "text out"), 2);
    EXPECT_NE(ReadText(main_).find("#usefile \"b.kas\""), std::string::npos);

    // 33834 rewrites from the lists as they are.
    editor_.onReload = nullptr;
    GetCurrentProject().Remove(1);
    layer_.SendMessage(mainWindow, WM_KV_WRITE_MAIN_FILE_DIRECTIVES, 0, 0);
    EXPECT_EQ(ReadText(main_).find("b.kas"), std::string::npos);

    // 35019 keeps the lists (a file added to the list is written), then rewrites.
    GetCurrentProject().Insert(KvPrjObject("c.kas", false, false));
    layer_.SendMessage(mainWindow, WM_KV_MAIN_FILE_DIRECTIVES_CHANGED, 0, 0);
    EXPECT_NE(ReadText(main_).find("#usefile \"c.kas\""), std::string::npos);
    EXPECT_EQ(GetCurrentProject().GetCount(), 2);
}

} // namespace
