// The panel windows in the desktop file: each writes its section "paneltexted"; the clipboard panel
// window reads them all back, reopening the file windows with their caret, view, bookmarks,
// placement and font.
#include "TKvPanelForm.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "panels/KvPanelTextEdRecord.h"
#include "projects/KvProject.h"
#include "shell/windows/TKvMainForm.h"

#include <QPointer>

void TKvPanelForm::StoreDesktopSection(KvOFStream& out) {
    const std::string& file = Document().GetFileName();
    const std::string name = m_Clipboard || file.empty() ? file : GetCurrentProject().SetRelPath(file.c_str());
    KvPanelTextEdRecord record = KvPanelTextEdRecord::From(Document(), name, m_Clipboard, Editor->hasFocus());
    record.FontName = Editor->font().family().toStdString();
    record.FontSize = Editor->font().pointSize();
    out.BeginSection(KvPanelTextEdRecord::SectionName);
    record.WriteEditor(out);
    SaveWindowDesktopParams(out);
    record.WriteFont(out);
    out.EndSection();
}

TKvPanelForm* TKvPanelForm::LoadDesktopSections(SectionFileTokenizer& in) {
    in.ClearFail();
    if (!m_Clipboard || !in.OpenSection(KvPanelTextEdRecord::SectionName)) {
        in.ClearFail();
        return nullptr;
    }
    // Names keep their case.
    StreamTokenizer* tokens = in.GetTokenizer();
    const bool lowerCase = tokens && tokens->GetLowerCaseMode();
    if (tokens)
        tokens->LowerCaseMode(false);
    QPointer<TKvPanelForm> active;
    do {
        KvPanelTextEdRecord record;
        if (!record.ReadEditor(in))
            continue;
        TKvPanelForm* window = this;
        if (!record.IsClipboard) {
            // Stored relative to the project folder, resolved against it (not the process's folder).
            const std::string path =
                record.FileName.empty() ? record.FileName : GetCurrentProject().SetAbsPath(record.FileName.c_str());
            window = new TKvPanelForm(nullptr, path);
            if (window->NameRefused()) {
                delete window;
                continue;
            }
            window->StatusCallback = StatusCallback;
            // Its objects resolved against the project's compile results, as a window opened by hand.
            window->UpdateObjects();
        }
        window->LoadWindowDesktopParams(in);
        if (record.ReadFont(in))
            window->Editor->SetCellFont(QFont(QString::fromStdString(record.FontName), record.FontSize));
        KvPanelEditorDocument& document = window->Document();
        if (record.IsClipboard) {
            window->SetCaret(1, 1);
        } else {
            record.ApplyTo(document);
            const int line = document.CaretLine, column = document.CaretColumn;
            window->Editor->SetTopLine(document.TopLine);
            window->Editor->SetLeftColumn(document.LeftColumn);
            window->SetCaret(line, column);
            window->ShowStatus(line, column);
        }
        if (record.IsActive)
            active = window;
    } while (in.OpenNextSection(KvPanelTextEdRecord::SectionName));
    in.ClearFail();
    if (tokens)
        tokens->LowerCaseMode(lowerCase);
    if (active)
        ShowIdeWindow(active.data());
    return active.data();
}
