// A graphic view of an editor window's source: the relay view of assembler sources or the ladder view
// of ladder sources, drawn into the window's graphic editor. The window owns the view while its graphic
// pane is shown and asks it only through this interface; the views themselves live with the ladder
// subsystem, which installs the window's view maker.
#pragma once

#include <string>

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
};
