/*
 * Runs a text search over project files, open files or folders and lists the hits in a messages
 * window. RunFindInFiles prepares a dialog, then either shows it, with its handler leading to
 * SearchInFiles, or calls SearchInFiles at once. SearchInFiles reads its input back from the
 * dialog and sends the header, the hits and the summary in that order through one sink. The shared
 * editor search state carries options, text and folder histories from one search to the next.
 */
#include "TxFindInFiles.h"

#include "TxSearchDialogs.h"
#include "compiler/adapter/XCompilerEnvironment.h"
#include "editor/EditorPositionCollection.h"
#include "editor/KvFindInFilesEngine.h"
#include "editor/KvSearchDialogState.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/WindowLayer.h"
#include "projects/KvProject.h"
#include "shell/KvShellMessages.h"

namespace {

// Each hit becomes a message of the messages window; a full window refuses it.
class KvMessagesWindowSink : public IKvFindInFilesSink {
public:
    explicit KvMessagesWindowSink(HWND window) : m_Window(window) {}
    bool AddHit(const std::string& fileName, std::int32_t line, const std::string& text) override {
        AddMessageStruct message;
        message.fileName = fileName;
        message.intro = GetMsgStr(3346);
        message.text = text;
        message.line = line;
        return Add(message);
    }
    bool Add(AddMessageStruct& message) const {
        // The record stays ours: a window that has gone drops the message and frees nothing.
        message.freeAfterUse = false;
        // The message carries the address of the caller's local record, so it has to be sent and
        // not posted: the record must outlive its handling. A zero result counts as a refusal.
        return platform::GetWindowLayer().SendMessage(m_Window, WM_KV_ADD_MESSAGE, reinterpret_cast<WPARAM>(&message),
                                                      0) != 0;
    }

private:
    HWND m_Window;
};

} // namespace

void TxFindInFiles::RunFindInFiles(QWidget* owner, bool asOutput) {
    KvEditorSearchState& state = GetEditorSearchState();
    TxFindDialog dialog(owner, true);
    dialog.OnFindInFiles = [this](TxFindDialog& d) { SearchInFiles(d); };
    if (OnBrowseFolders)
        dialog.OnBrowseFolders = [this, &dialog](std::string& folders) { return OnBrowseFolders(&dialog, folders); };
    m_Host.ActiveWindowTexts(dialog.CaretText, dialog.SelectedText);
    dialog.SetDirectory(state.DirHistory);
    dialog.SetFileMask(state.MaskHistory);
    if (asOutput) {
        // SearchInFiles stores the dialog's options in the shared state, so the user's own choice
        // is kept here and put back after the run with fixed options.
        const std::uint8_t kept = state.FindInFilesOptions;
        dialog.SetFindInFilesOptions(fifWholeWords | fifOutputOnly | fifProjectFiles);
        dialog.TakeInitialText();
        SearchInFiles(dialog);
        state.FindInFilesOptions = kept;
    } else {
        dialog.SetFindInFilesOptions(state.FindInFilesOptions);
        dialog.ShowModal();
    }
}

void TxFindInFiles::SearchInFiles(TxFindDialog& dialog) {
    dialog.hide();
    KvEditorSearchState& state = GetEditorSearchState();
    const std::uint8_t options = dialog.GetFindInFilesOptions();
    state.FindInFilesOptions = options;
    const std::string text = dialog.GetTextToFind();
    // An empty text leaves the previous results and the last search text untouched, though the
    // options are already stored.
    if (text.empty())
        return;
    state.LastSearchText = text;
    const HWND target = m_Host.MessagesWindow((options & fifSecondMessages) != 0);
    if (!target)
        return;
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    layer.SendMessage(target, WM_KV_CLEAR_MESSAGES, 0, 0);
    // Recorded before the search, because a single hit makes the window go to its message at the
    // end.
    GetEditorPositions().PushCurrentPosition(m_Host);

    KvMessagesWindowSink sink(target);
    AddMessageStruct header;
    std::string file;
    std::int32_t line = 0;
    if (m_Host.FocusedEditorPosition(file, line))
        header.fileName = file;
    header.line = line;
    header.intro = GetMsgStr(3346);
    header.text = "*** " + GetMsgStr((options & fifOutputOnly) ? 3343 : 3344) + ":  " + text + "  " + " ***";
    header.displayFile = false;
    sink.Add(header);

    KvFindInFilesEngine engine(sink, text, options);
    KvProject& project = GetCurrentProject();
    // Project files take precedence when the open files option is set too; with neither, folders
    // are searched. Without a project file nothing is searched, yet the summary is still sent.
    if (options & fifProjectFiles) {
        if (project.HasPrjFile()) {
            if (!project.GetMainFile().empty())
                engine.SearchFile(project.GetMainFile());
            for (int i = 0; i < project.GetCount(); ++i)
                if (const char* name = project.FileAt(i))
                    engine.SearchFile(project.SetAbsPath(name));
        }
    } else if (options & fifOpenFiles) {
        for (const std::string& name : m_Host.OpenEditorFiles())
            engine.SearchFile(name);
    } else {
        // The histories change only in a folder search. An empty directory stays empty in the
        // state, and the project's directory stands in for this run alone.
        state.DirHistory = dialog.GetDirectory();
        state.MaskHistory = dialog.GetFileMask();
        engine.SearchFolders(state.DirHistory.empty() ? project.GetDirectory() : state.DirHistory, state.MaskHistory);
    }

    AddMessageStruct summary;
    summary.text = GetMsgStr(3347) + " " + std::to_string(engine.HitCount()) + " " + GetMsgStr(3348);
    // The header's result is ignored; the box appears only when the summary, the last record, is
    // refused.
    if (!sink.Add(summary))
        ShowMessageBoxId(m_Host.MainWindow(), 3345, MB_OK | MB_ICONERROR);
    layer.SendMessage(target, WM_KV_MAKE_CURRENT_MESSAGES, 0, 0);
    // With one hit the records are header 0, hit 1 and summary 2, hence the 1 below. No hits or
    // several just show the window.
    if (engine.HitCount() == 1)
        // The hit follows the header line.
        layer.SendMessage(target, WM_KV_GO_TO_MESSAGE, 1, 0);
    else
        m_Host.ShowMessagesWindow(target);
}
