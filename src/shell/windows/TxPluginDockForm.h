// A plug-in's own form made a dockable window of the environment (IKorvelIDE::InsertDockableForm):
// a dockable window that holds the form as its content, so the form docks, floats, keeps its number
// and its place through the one docking code. The form keeps its handle, class and owner; the window
// follows its caption and goes with it, and gives it back when it goes first.
#pragma once

#include "TxDockForm.h"

#include <QPointer>

class TxPluginDockForm final : public TxDockForm {
    Q_OBJECT
public:
    explicit TxPluginDockForm(TForm* form);
    ~TxPluginDockForm() override;

    TForm* PluginForm() const { return m_pForm.data(); }
    // The window holding a plug-in's form, or null.
    static TxPluginDockForm* Of(const TForm* form);

private:
    QPointer<TForm> m_pForm;
};
