// The main window's keyboard: the application's message hook and the form's shortcut and key handlers.
// What a key runs is the commands' and the docking layer's work, called here.
#include "KvIdeAccessors.h"
#include "TMainForm.h"
#include "TMainFormCommands.h"
#include "TxDockForm.h"

#include "platform/vcl/QtKeys.h"
#include "platform/vcl/TScreen.h"
#include "platform/vcl/WindowLayer.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>

namespace {

// The nearest form among the control's parents, the control included.
TCustomForm* FormOfControl(QWidget* control) {
    for (QWidget* w = control; w; w = w->parentWidget())
        if (TCustomForm* form = TCustomForm::OfWidget(w))
            return form;
    return nullptr;
}

// The next (or previous) page, round.
void SelectNextPage(QTabWidget& pages, bool forward) {
    const int count = pages.count();
    if (count > 0)
        pages.setCurrentIndex((pages.currentIndex() + (forward ? 1 : count - 1)) % count);
}

} // namespace

void TMainForm::ApplicationMessage(TWMKey& message, bool& handled) {
    TMainFormCommands* commands = m_Commands.get();
    if (!commands)
        return;
    const TShiftState shift = message.Shift;
    const WORD key = message.CharCode;
    if (message.Msg == WM_SYSKEYDOWN) {
        if (key == VK_F4 && shift == ssAlt) {
            // The active form closes; the main window itself only when it is the active form, and
            // then through its close query.
            commands->CloseActiveForm();
            handled = true;
        } else if (key >= '0' && key <= '9' && (shift == ssAlt || shift == (ssAlt | ssShift))) {
            KvDockStr* dock = KvDockStr::IsKvDockStr(commands->ActiveForm());
            if (!dock)
                return;
            const int digit = key - '0';
            if (shift & ssShift) {
                dock->SetWindowNumber(digit, true);
                handled = true;
            } else if (digit != 0) {
                // Handled also when no window has the number.
                commands->ShowNumberedWindow(digit);
                handled = true;
            }
        }
        return;
    }
    if (message.Msg != WM_KEYDOWN)
        return;
    if (key == VK_TAB && (shift == ssCtrl || shift == (ssCtrl | ssShift))) {
        QWidget* control = Screen()->ActiveControl();
        KvDockStr* dock = KvDockStr::IsKvDockStr(commands->ActiveForm());
        QTabWidget* pages = dock ? dock->PageControl() : nullptr;
        if (control && control->property(kPanelTextEditorProperty).toBool() && pages) {
            SelectNextPage(*pages, !(shift & ssShift));
            handled = true;
        }
    } else if (key == VK_F1 && shift == 0) {
        // An option page shown in the project manager gets the help request itself.
        TCustomForm* form = FormOfControl(Screen()->ActiveControl());
        QWidget* manager = GetPrjMngrForm();
        if (form && manager && form->Widget() != manager && manager->isAncestorOf(form->Widget())) {
            platform::GetWindowLayer().PostMessage(form->Handle(), WM_HELP, 0, 0);
            handled = true;
        }
    } else if (key == VK_UP && shift == (ssCtrl | ssAlt)) {
        if (ContainsPaneActiveControl(LeftSite()))
            commands->Action("View_Pane_LeftPaneMode_Action")->trigger();
        else if (ContainsPaneActiveControl(KvMainSite::Right))
            commands->Action("View_Pane_RightPaneMode_Action")->trigger();
        handled = true;
    }
}

void TMainForm::FormShortCut(TWMKey& message, bool& handled) {
    TMainFormCommands* commands = m_Commands.get();
    if (!commands || (message.Shift & ssShift))
        return;
    const bool ctrl = message.Shift & ssCtrl, alt = message.Shift & ssAlt;
    if (message.CharCode == VK_F4 && ctrl && !alt) {
        commands->CloseActiveForm();
        handled = true;
    } else if (!ctrl && !alt && message.CharCode == VK_F2) {
        commands->SendCommandToForm(commands->Action("File_Save_Action"));
        handled = true;
    } else if (!ctrl && !alt && message.CharCode == VK_F3) {
        commands->OpenFile();
        handled = true;
    }
}

void TMainForm::FormKeyDown(WORD& key, TShiftState shift) {
    if (!Tools_Transfers || !key)
        return;
    for (QAction* item : Tools_Transfers->actions()) {
        if (item->isSeparator() || item->shortcut().isEmpty())
            continue;
        const TWMKey wanted = platform::KeyMessageOf(item->shortcut()[0]);
        if (wanted.CharCode == key && wanted.Shift == shift) {
            key = 0;
            item->trigger();
            return;
        }
    }
}
