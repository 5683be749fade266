// A graphic view of an editor window's source: the relay view of assembler sources or the ladder view
// of ladder sources, drawn into the window's graphic editor. The window owns the view while its graphic
// pane is shown and asks it only through this interface; the views themselves live with the ladder
// subsystem, which installs the window's view maker. Every call the window passes on has a default
// that does nothing, so a view takes only those it has.
#pragma once

#include <string>

class QPrinter;
class TxFindDialog;

class IKvEditorGraphicView {
public:
    virtual ~IKvEditorGraphicView() = default;

    // The view's online mode; switching it also switches the source editor's debug mode.
    virtual void SetDebug(bool on) = 0;
    virtual bool Debug() const = 0;
    // True when the view was edited (only a ladder view can be).
    virtual bool GetModified() const { return false; }
    virtual void SetModified(bool on) { (void)on; }
    // The source text of the edited view; false when the view cannot be turned into text.
    virtual bool BuildSourceText(std::string& text) { return (void)text, false; }

    // The source was built again (the window's build end).
    virtual void Rebuild() {}
    // A communication pass is done (only while in debug mode).
    virtual void CommDataUpdated() {}
    // The display options changed: font, colours, gutter.
    virtual void ApplyOptions() {}
    // The view's own trace step, posted to its window; all: every segment buffer was received.
    virtual void UpdateTrace(bool all) { (void)all; }
    // Prints the view; false when the view does not print (the window prints its text instead).
    virtual bool Print(QPrinter& printer) { return (void)printer, false; }
    // The find dialog's search (none: search again); false when the view does not search.
    virtual bool Find(TxFindDialog* dialog) { return (void)dialog, false; }
    // The texts at the caret for the find dialogs and the watch; false when the view has none.
    virtual bool TopGetText(std::string* first, std::string* second) { return (void)first, (void)second, false; }
    // The caret shown in the status panels; false when the window's own editor gives it.
    virtual bool StatusCaret(int& line, int& column) const { return (void)line, (void)column, false; }
};
