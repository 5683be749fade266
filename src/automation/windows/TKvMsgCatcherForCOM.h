// The hidden form that takes part in the environment's broadcasts only to turn some of them into
// events of the bus, and to open the files other windows ask for.
#pragma once

#include "platform/vcl/TForm.h"

#include <functional>
#include <string>

// What the catcher reaches of the environment's windows.
struct KvCatcherWindows {
    // A panel window for the file (with both options set); 0 when none opened.
    std::function<HWND(const std::string& file)> openPanelWindow;
    // An editor window in the main window's central pages with the caret at column 1 of the line (a
    // line of 0 or less leaves it); 0 when none opened.
    std::function<HWND(const std::string& file, int line)> openFileInEditor;
    // For an editor window: its editor's file name ("" when none), caret line and editor handle; false
    // for a form that is no editor window.
    std::function<bool(HWND form, std::string& file, ULONG& line, ULONG& editor)> editorWindow;
};

class TKvMsgCatcherForCOM : public TForm {
public:
    explicit TKvMsgCatcherForCOM(KvCatcherWindows windows);

protected:
    void WndProc(TMessage& message) override;

private:
    LRESULT OpenFile(const std::string& file, int line);
    KvCatcherWindows windows_;
};
