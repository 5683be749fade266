// The main window with the editor windows, the breakpoint list window and the debug owner, offscreen;
// a program built by the compiler so that condition texts analyse and lines have code.
#pragma once

#include "debugger/KvDebugContext.h"
#include "debugger/windows/KvMainFormDebug.h"
#include "debugger/windows/TKvBreakCondionDialog.h"
#include "debugger/windows/TKvBreakpointsForm.h"
#include "editor/forms/EditorWindowsFixture.h"
#include "kvutils/controls/TxListBox.h"
#include "shell/windows/TMainFormCommands.h"
#include "DebuggerWindowsSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>

inline const char* const kBreakProgram = kCounterProgram;

// A field's text replaced as the user types it.
inline void Retype(QLineEdit* field, const char* text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}
// Cancel pressed with the mouse.
inline void ClickCancel(TKvBreakCondionDialog& d) {
    QTest::mousePress(d.CancelBtn, Qt::LeftButton);
    QTest::mouseRelease(d.CancelBtn, Qt::LeftButton);
}

class BreakpointWindowsTest : public EditorWindowsTest {
protected:
    void SetUp() override {
        EditorWindowsTest::SetUp();
        ASSERT_NE(main, nullptr);
        debugContext = std::make_unique<KvDebugContext>();
        debug = std::make_unique<KvMainFormDebug>(*main);
        form = new TKvBreakpointsForm(*main);
        main->BuildDefaultLayout();
        form->PlaceInDefaultLayout();
        platform::SetMessageBoxResponder([this](HWND, const std::string& text, const std::string&, UINT) {
            boxes.push_back(text);
            if (answers.empty())
                return IDOK;
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    }
    void TearDown() override {
        delete form.data();
        debug.reset();
        debugContext.reset();
        program.reset();
        EditorWindowsTest::TearDown();
    }
    // The program built; the main window's controller object takes debug requests when advanced.
    void Build(bool advanced = true) {
        ASSERT_TRUE(BuildBesideMainWindow(program, kBreakProgram));
        main->Plc()->AdvancedBreaks = advanced;
    }
    KvBreakpointList& List() { return form->List(); }
    // A breakpoint at a line of the built program through the list, optionally with a condition.
    KvFullBreakCondition* Add(int line, const char* variable = "", std::uint8_t op = 0, const char* value = "") {
        KvTrapLocation location;
        location.Init(0, KvTrapLocation::Enabled, nullptr);
        KvFullBreakCondition* b =
            List().AddOrRemoveBreakpoint(program->MainFile(), line, nullptr, &location, 0, "", false);
        if (b && *variable) {
            KvCompactTrapObject condition;
            condition.VariableText = variable;
            condition.Operator = op;
            condition.Value1Text = value;
            condition.PassCount = b->Condition.PassCount;
            EXPECT_TRUE(b->CompileCondition(condition));
        }
        return b;
    }
    // The program's source in an editor window, its caret on the line, focused as a click into it.
    TxSynEditForm* OpenMain(int line) { return OpenFocused(*main, *editors, program->MainFile(), line); }
    // The focus back in the editor, as after a dialog the user closed.
    void Refocus(TxSynEditForm* w) {
        QApplication::setActiveWindow(main.get());
        w->Editor->setFocus();
        QApplication::processEvents();
    }
    // The trap commands' enabling follows the controller's state, which these tests do not run.
    void EnableTrapCommands() {
        for (const char* name : {"Debug_Trap_Action", "Debug_ConditionalTrap_Action", "Debug_DataTrap_Action",
                                 "Debug_AllTrapsOnOff_Action", "Debug_TrapOnOff_Action"})
            main->Commands()->Action(name)->setEnabled(true);
    }
    // The dialog the code under test opens, acted on as the user would; the act must end it.
    static void InDialog(const std::function<void(TKvBreakCondionDialog&)>& act) {
        windowstest::WhenModal([act](QWidget* modal) {
            auto* dialog = qobject_cast<TKvBreakCondionDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
        });
    }
    std::unique_ptr<KvDebugContext> debugContext;
    std::unique_ptr<KvMainFormDebug> debug;
    QPointer<TKvBreakpointsForm> form;
    std::unique_ptr<CompiledProgram> program;
    std::vector<std::string> boxes;
};
