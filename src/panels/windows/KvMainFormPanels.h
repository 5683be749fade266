// The main window's operator panels: the owner of File > New panel (KvCommandTarget::Panels) and of
// the one OpenPanelWindow that File > Open, Reopen and the automation server's open reach for panel
// files. It reuses the window that shows a file, or makes, docks and shows a new one, in debug mode
// while the controller runs or stands at a trap.
#pragma once

#include "shell/IKvMainCommandTargets.h"

#include <string>

class TKvPanelForm;
class TKvTextPanelEditor;
class TMainForm;

// A panel editor's caret and state in the main status bar (not while its window floats) and the main
// window's file, edit and search actions for it. A line or column below 1 takes the caret's.
void ShowPanelEditorStatus(TMainForm& main, TKvTextPanelEditor& editor, int line, int column);
// What every panel window's StatusCallback holds, for the main window.
void PanelStatusCallback(TMainForm& main, TKvTextPanelEditor& editor, int line, int column);

class KvMainFormPanels final : public IKvMainCommandTargets {
public:
    // Registers itself as the panels' owner and as the main window's panel opener.
    explicit KvMainFormPanels(TMainForm& form);
    ~KvMainFormPanels() override;

    void OpenPanelWindow(const std::string& fileName) override;
    // The window of the file (a NONAME panel for an empty name); null when a named file cannot be read
    // or a new panel gets no name. dock: into the central pages; show: brought forward.
    TKvPanelForm* OpenPanelWindow(const std::string& fileName, bool dock, bool show);

private:
    TMainForm& m_Form;
};
