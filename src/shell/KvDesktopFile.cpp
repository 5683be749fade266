/*
 * Saves and restores the desktop as a sequence of sections in one text. Writing puts out the
 * header, then the dock layout, then the participants' sections. Reading checks the header before
 * anything is closed, restores the layout first and lets the participants place their windows into
 * it, then sets the pane visibility again. Files and text in memory share the same reading path.
 */
#include "KvDesktopFile.h"

#include "KvDockLayout.h"
#include "kvutils/KvCutSectionFile.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/MemoryTextStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "projects/KvProject.h"
#include "projects/PlcProjectFile.h"

namespace {

// The common part of both readers. The tokenizer must be set up before CheckHeader takes the first
// words. A wrong header returns before ReadDesktopBody, so the open editors stay; a cut file only
// warns and still counts as read.
bool ReadOpened(SectionFileTokenizer& in, KvMainDockLayout& layout, IKvDesktopParticipants& parts, HWND owner,
                const std::string& name) {
    KvDesktopFile::PrepareReader(in);
    if (!in.CheckHeader(KvDesktopFile::kHeaderSection)) {
        ShowMessageBoxStr(owner, KvDesktopFile::kOldVersionText, MB_ICONERROR);
        return false;
    }
    // A file cut short is read as far as it goes; the user hears where it ends.
    KvCutSectionFile cut;
    if (const MemoryTextStream* image = in.GetImage();
        image && SectionFileIsCut(image->GetText(), static_cast<std::size_t>(image->GetLength()), cut))
        ShowMessageBoxStr(owner, CutSectionFileText(name, cut), MB_ICONWARNING);
    KvDesktopFile::ReadDesktopBody(in, layout, parts);
    return true;
}

} // namespace

std::string KvDesktopFile::FileNameOf(const KvProject& project) {
    return project.ExtensionToFile(kExtension);
}

// The text is produced inside the callback, so WriteDesktop knows nothing of the path and can fill
// any stream.
bool KvDesktopFile::WriteDesktopFile(const std::string& path, KvMainDockLayout& layout, IKvDesktopParticipants& parts) {
    return WriteSectionFile(path, [&](KvOFStream& out) { WriteDesktop(out, layout, parts); });
}

// The header must come first, because ReadOpened refuses a text that does not begin with it.
void KvDesktopFile::WriteDesktop(KvOFStream& out, KvMainDockLayout& layout, IKvDesktopParticipants& parts) {
    out.BeginSection(kHeaderSection);
    out.WriteVersion("tARN", "4.3.00");
    out.EndSection();
    WriteDesktopBody(out, layout, parts);
}

void KvDesktopFile::WriteDesktopBody(KvOFStream& out, KvMainDockLayout& layout, IKvDesktopParticipants& parts) {
    layout.WriteDockInfo(out);
    parts.StoreClosedPanelEditors(out);
    parts.StoreClosedSynEditors(out);
    parts.StoreFindDialog(out);
    parts.StoreReplaceDialog(out);
    parts.StoreTransfers(out);
    parts.FireSaveDesktop(out);
    parts.WriteInspectorWindows(out);
}

void KvDesktopFile::PrepareReader(SectionFileTokenizer& in) {
    if (StreamTokenizer* tokens = in.GetTokenizer()) {
        tokens->LowerCaseMode(true);
        // Names and paths keep their case: on this system a lower-cased name is another file.
        tokens->KeepQuotedCase(true);
    }
}

// A file that cannot be opened gives false without a message; only a wrong header is reported to
// the user.
bool KvDesktopFile::ReadDesktopFile(const std::string& path, KvMainDockLayout& layout, IKvDesktopParticipants& parts, HWND owner) {
    SectionFileTokenizer in;
    if (!in.Open(path.c_str()) || in.Failed())
        return false;
    return ReadOpened(in, layout, parts, owner, path);
}

bool KvDesktopFile::ReadDesktopText(const std::string& text, KvMainDockLayout& layout, IKvDesktopParticipants& parts,
                             HWND owner) {
    SectionFileTokenizer in;
    if (!in.OpenText(text.data(), text.size()))
        return false;
    return ReadOpened(in, layout, parts, owner, std::string());
}

// The order matters: ReadDockInfo gives the sites the ids from the file, and windows loaded
// afterwards find their host through these ids.
void KvDesktopFile::ReadDesktopBody(SectionFileTokenizer& in, KvMainDockLayout& layout, IKvDesktopParticipants& parts) {
    parts.CloseAllEditors();
    parts.ClearSavedInspectorWindows();
    // Starts from the present state, so a pane without an entry in the file keeps its visibility.
    // ReadDockInfo overwrites the others.
    bool visible[3] = {layout.GetPaneVisible(KvPane::Left), layout.GetPaneVisible(KvPane::Bottom),
                       layout.GetPaneVisible(KvPane::Right)};
    // Showing a pane can be refused here while it holds no windows yet; the wish is kept in the
    // array for the end.
    layout.ReadDockInfo(in, visible);
    parts.LoadClosedSynEditors(in);
    parts.LoadClosedPanelEditors(in);
    parts.LoadFindDialog(in);
    parts.LoadReplaceDialog(in);
    parts.LoadTransfers(in);
    parts.LoadDesktopEditors(in);
    parts.FireLoadDesktop(in);
    if (parts.RestoreInspectors())
        parts.ReadInspectorWindows(in);
    // Runs after all the loading calls, when the windows that are wanted have had their chance to
    // move in.
    layout.CloseLeftoverHosts();
    // The windows are placed only now: this second setting shows the panes they fill.
    layout.SetPaneVisible(KvPane::Left, visible[0]);
    layout.SetPaneVisible(KvPane::Bottom, visible[1]);
    layout.SetPaneVisible(KvPane::Right, visible[2]);
}
