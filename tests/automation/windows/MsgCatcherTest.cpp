// The catcher form: files asked for by other windows opened in a panel or an editor window, or by a
// file sink; the editor windows' variable requests turned into events.
#include "QtApp.h"
#include "automation/CKorvel.h"
#include "automation/KvConnectionPoints.h"
#include "automation/windows/TKvMsgCatcherForCOM.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/TApplication.h"
#include "projects/KvMainFileEditorMessages.h"
#include "shell/KvFileTypeRegistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class FileSink final : public platform::ComObject<ITarnFilesEvents, ITarnTextEditorEvents> {
public:
    // The return value is S_OK either way; only the done flag says whether the sink took over the
    // file.
    HRESULT OnFileAction(LPCSTR, EnumFileActions, VARIANT_BOOL* done) override {
        *done = carryOut;
        return S_OK;
    }
    HRESULT OnCurrentTextEditorChanged(ULONG, VARIANT_BOOL) override { return S_OK; }
    HRESULT OnTextEditorContentModified(ULONG) override { return S_OK; }
    HRESULT OnTextEditorIECAssistant(ULONG) override { return S_OK; }
    HRESULT OnTextEditorIECManager(ULONG) override { return S_OK; }
    HRESULT OnTextEditorIECVariableSelection(LPCSTR, ULONG, ULONG) override { return S_OK; }
    // All five arguments go into one string joined by bars, so a single comparison checks both
    // their values and their order.
    HRESULT OnTextEditorFileIECVariableSelection(LPCSTR name, LPCSTR file, ULONG line, ULONG form,
                                                 ULONG answer) override {
        told = std::string(name) + "|" + file + "|" + std::to_string(line) + "|" + std::to_string(form) + "|" +
               std::to_string(answer);
        return S_OK;
    }
    HRESULT OnTextEditorFileVariableInsert(LPCSTR file, ULONG editor) override {
        // The prefix keeps this event apart from the variable selection, which writes to the same
        // field.
        told = std::string("insert|") + file + "|" + std::to_string(editor);
        return S_OK;
    }
    HRESULT OnTextEditorCommandRequest(ULONG, ULONG) override { return S_OK; }
    VARIANT_BOOL carryOut = 0;
    std::string told;
};

class MsgCatcherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureQApplication();
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
        // The file type registry is shared by the whole program. The built-in types are registered
        // only if type 8 has no extension yet, so a registry that is already filled is left as it
        // is.
        if (GetFileTypeExt(8).empty())
            GetFileTypeRegistry().RegisterBuiltInTypes(false);
    }
    void SetUp() override {
        application = std::make_unique<TApplication>();
        ASSERT_EQ(platform::MakeComObject<CKorvelFactory>()->CreateInstance(nullptr, IID_ITarnApp,
                                                                            app.GetVoidAddressOf()),
                  S_OK);
        // The callbacks stand in for real windows. Each one logs its call in opened and returns
        // its own handle, so a result of 0x71 means the panel route and 0x72 the editor route.
        KvCatcherWindows windows;
        windows.openPanelWindow = [this](const std::string& file) {
            opened.push_back("panel " + file);
            return HWND(0x71);
        };
        windows.openFileInEditor = [this](const std::string& file, int line) {
            opened.push_back("editor " + file + " " + std::to_string(line));
            return HWND(0x72);
        };
        // Only form 0x99 counts as an editor window. For other handles the callback returns false
        // and leaves the three outputs as they were.
        windows.editorWindow = [](HWND form, std::string& file, ULONG& line, ULONG& editor) {
            if (form != 0x99)
                return false;
            file = "/p/main.kas";
            line = 12;
            editor = 0x55;
            return true;
        };
        catcher = std::make_unique<TKvMsgCatcherForCOM>(windows);
    }
    void TearDown() override {
        // The catcher goes first because its callbacks capture the fixture, then the application
        // object, then the TApplication: the reverse of SetUp.
        catcher.reset();
        app.Reset();
        application.reset();
    }
    LRESULT Send(UINT msg, WPARAM w, LPARAM l) { return catcher->Perform(msg, w, l); }
    LRESULT Open(const char* file, int line) {
        // The path travels as a bare pointer in the WPARAM, so the string has to live until
        // Perform returns. The literals used here do.
        return Send(WM_KV_OPEN_FILE_AT_LINE, reinterpret_cast<WPARAM>(file), line);
    }

    std::unique_ptr<TApplication> application;
    platform::ComPtr<ITarnApp> app;
    std::unique_ptr<TKvMsgCatcherForCOM> catcher;
    std::vector<std::string> opened;
};

TEST_F(MsgCatcherTest, AFileOpensInAPanelOrAnEditorWindowUnlessASinkShowedIt) {
    const std::string panelExt = GetFileTypeExt(8);
    ASSERT_FALSE(panelExt.empty());
    EXPECT_EQ(Open("/p/a.pnk", 3), 0x71);
    // The extension is matched without regard to case, so B.PNK goes to a panel like a.pnk. The
    // panel callback takes no line, so the 3 is not passed on; the editor callback gets its line
    // unchanged, even 0.
    EXPECT_EQ(Open("/p/B.PNK", 3), 0x71);
    EXPECT_EQ(Open("/p/main.kas", 7), 0x72);
    EXPECT_EQ(Open("/p/main.kas", 0), 0x72);
    EXPECT_EQ(opened, (std::vector<std::string>{"panel /p/a.pnk", "panel /p/B.PNK", "editor /p/main.kas 7",
                                                "editor /p/main.kas 0"}));

    const auto sink = platform::MakeComObject<FileSink>();
    sink->carryOut = 1;
    ULONG cookie = 0;
    // FileSink implements two event interfaces, so the cast names the one that is handed to this
    // connection point.
    ASSERT_EQ(GetSinkListPoint(kPointFiles)->Advise(static_cast<ITarnFilesEvents*>(sink.Get()), &cookie), S_OK);
    // The log is emptied so that the last check counts only the calls made while the sink is
    // connected.
    opened.clear();
    EXPECT_EQ(Open("/p/a.pnk", 1), -1); // no active control
    EXPECT_EQ(Open("/p/main.kas", 1), -1);
    EXPECT_TRUE(opened.empty());
}

TEST_F(MsgCatcherTest, VariableRequestsComeOnlyFromEditorWindows) {
    const auto sink = platform::MakeComObject<FileSink>();
    ULONG cookie = 0;
    ASSERT_EQ(GetSinkListPoint(kPointTextEditor)->Advise(static_cast<ITarnTextEditorEvents*>(sink.Get()), &cookie),
              S_OK);
    // The stub answers false for 0x98, so neither request may become an event and told stays
    // empty.
    Send(35432, 0, 0x98); // no editor window
    Send(35433, 0, 0x98);
    EXPECT_EQ(sink->told, "");
    Send(35432, 0, 0x99);
    EXPECT_EQ(sink->told, "|/p/main.kas|12|153|0");
    Send(35433, 0, 0x99);
    // 85 is 0x55, the editor handle the stub filled in, not the form handle the message carried.
    EXPECT_EQ(sink->told, "insert|/p/main.kas|85");
}

} // namespace
