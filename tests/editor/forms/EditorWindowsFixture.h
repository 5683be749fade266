// The main window with its editor helpers as the editor windows' owner, a folder of files for them,
// and the message boxes answered from a list (OK when it is empty).
#pragma once

#include "compiler/CompileResults.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/TraceClass.h"
#include "editor/KvClosedTextEditorCol.h"
#include "editor/forms/TMainFormEditors.h"
#include "editor/forms/TxSynEditForm.h"
#include "platform/vcl/FileDialogs.h"
#include "shell/windows/MainFormFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <utility>
#include <vector>

// Gives a test the main window with a working TMainFormEditors and a fresh temporary folder, so
// that it can open, type into and inspect editor windows on files of its own. Put writes a file
// and returns its path, Open passes a path to the editors object, and OpenText chains the two and
// gives the new window the focus. Message boxes raised meanwhile take their answers from the front
// of a list. SetUp needs the base fixture's main window, and TearDown drops the editors object
// before the base takes that window down.
class EditorWindowsTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        ASSERT_NE(main, nullptr);
        editors = std::make_unique<TMainFormEditors>(*main);
        main->SetOwners(KvMainFormOwners{&owners, &owners, editors.get(), &owners, &owners});
        std::string pattern = (fs::temp_directory_path() / "korvel-editorwindow-XXXXXX").string();
        // mkdtemp replaces the trailing X characters in place, so pattern holds the real folder
        // name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        KvTextEditorOptions::ResetToDefaults();
        GetClosedTextEditors().Clear();
        answers.clear();
        platform::SetMessageBoxResponder([this](HWND, const std::string&, const std::string&, UINT) {
            if (answers.empty())
                return IDOK;
            // With answers {IDNO, IDCANCEL} the first box gets IDNO, the second IDCANCEL and a
            // third falls back to IDOK.
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
        platform::ClearDialogRecords();
    }
    void TearDown() override {
        editors.reset();
        platform::ClearDialogResponders();
        GetClosedTextEditors().Clear();
        fs::remove_all(dir);
        MainFormTest::TearDown();
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    std::string Put(const std::string& name, const std::string& text) const {
        fs::create_directories(fs::path(Path(name)).parent_path());
        // Binary mode keeps \r\n and \n as given. The temporary stream closes at the end of the
        // statement, so the file is complete before its path is returned.
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
    TxSynEditForm* Open(const std::string& path, int line = 0) {
        return editors->OpenFileInEditor(path, main->CentralDockPageCtrl, 1, line, true);
    }
    static std::string Caption(TxSynEditForm* w) { return platform::FromQString(w->windowTitle()); }
    static void Type(TxSynEditForm* w, const char* keys) { QTest::keyClicks(w->Editor, keys); }
    static void Type(QComboBox* box, const std::string& text) {
        // keyClicks adds to the text already there, so a remembered entry has to go first; an
        // empty text leaves the box empty.
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), QString::fromStdString(text));
    }
    // Opened and focused as a click into it would: the main window's commands go to it.
    TxSynEditForm* OpenText(const std::string& name, const std::string& text) {
        TxSynEditForm* w = Open(Put(name, text));
        if (w != nullptr) {
            QApplication::setActiveWindow(main.get());
            w->Editor->setFocus();
            QApplication::processEvents();
            editors->EditorEntered(*w->Editor);
        }
        return w;
    }
    LRESULT Send(TxSynEditForm* w, UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return w->Perform(msg, wp, lp); }
    // The file's last-write time set to a second of its own, as another program's write would.
    static void Touch(const std::string& path, long seconds) {
        // The two entries are the access and the modification time, in whole seconds since the
        // epoch.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // A compiled program whose trace table gives the lines their code addresses.
    void Compile(const std::string& file, const std::vector<std::pair<int, std::uint32_t>>& lines) {
        NewCompileResults();
        KvCompiledFiles* files = GetTheCompiledFiles();
        const int number = files->AddIfMissing(file.c_str());
        // The count is set one past the file's own number: number 0 gives a count of 1.
        files->SetRegisteredCount(number + 1);
        for (const auto& [line, address] : lines) {
            TraceInfo item;
            item.Clear();
            item.line = line;
            item.file = number;
            item.address = address;
            GetTheTraceClass()->Add(item);
        }
    }

    fs::path dir;
    std::vector<int> answers;
    std::unique_ptr<TMainFormEditors> editors;
};

using EditorWindows = EditorWindowsTest;
