// The watch window offscreen over a compiled program: a stand-in main window that answers the
// text-at-cursor query with a caret word and a selection, and forms that record what they are sent.
#pragma once

#include "../DataViewsFixture.h"
#include "dataviews/TKvWatch2Banks.h"
#include "dataviews/TKvWatch2Object.h"
#include "dataviews/windows/TKvWatch2EditDlg.h"
#include "dataviews/windows/TKvWatch2Form.h"
#include "dataviews/windows/TKvWatch2Grid.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TForm.h"
#include "shell/windows/IKvShellMainWindow.h"
#include "shell/windows/KvIdeAccessors.h"
#include "support/QtWindowsEnvironment.h"

#include "kvutils/controls/TxComboBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

// A form that keeps the private messages it gets, with the text of wParam.
class RecordingForm : public TForm {
public:
    struct Record {
        UINT Msg;
        std::string Text;
        LPARAM LParam;
    };
    std::vector<Record> Records;
    // Zero is also a valid message number, so set this to the private message under test before it
    // is sent; the records kept are those whose number equals it at the moment of delivery.
    UINT Wanted = 0;

protected:
    // The text of wParam is copied into the record, so it can be checked after the sender's buffer
    // is gone. Wanted must name a message whose wParam is a zero-terminated string or null, and
    // null is kept as an empty text. The message still goes on to the base form.
    void WndProc(TMessage& m) override {
        if (m.Msg == Wanted)
            Records.push_back({m.Msg, m.WParam ? reinterpret_cast<const char*>(m.WParam) : "", m.LParam});
        TForm::WndProc(m);
    }
};

// The main window as far as the watch window asks it: the top window's caret word and selection.
class FakeMainWindow : public TForm, public IKvShellMainWindow {
public:
    std::string CaretWord, Selection;
    HWND MainWindowHandle() override { return Handle(); }
    std::string ProjectFolder() override { return {}; }
    std::string PlcFolder() override { return {}; }

protected:
    // The query carries addresses of two strings owned by the sender, which are filled in place,
    // so it has to be sent and not posted. Either address may be null, and that answer is then
    // left out.
    void WndProc(TMessage& m) override {
        if (m.Msg == watchmsg::TextAtCursor) {
            if (m.WParam)
                *reinterpret_cast<std::string*>(m.WParam) = CaretWord;
            if (m.LParam)
                *reinterpret_cast<std::string*>(m.LParam) = Selection;
            // The sender gets this window's own handle as the window the caret word and the
            // selection come from.
            m.Result = LRESULT(Handle());
            return;
        }
        TForm::WndProc(m);
    }
};

class Watch2WindowTest : public CompiledSymbolsTest {
protected:
    // Declarations that MakeForm puts in front of each test's source, so a test passes just the
    // program body.
    static constexpr const char* kProgram = "#STRUCT PAIR BYTE P1, BYTE P2\n"
                                            "#REG WORD CNT\n"
                                            "#REG PAIR PP\n"
                                            "#REG BYTE B0\n";
    void SetUp() override {
        CompiledSymbolsTest::SetUp();
        // Each box is answered with Yes and its text kept in Boxes, so no modal dialog halts the
        // run and a test can check what was asked.
        platform::SetMessageBoxResponder([this](HWND, const std::string& text, const std::string&, UINT) {
            Boxes.push_back(text);
            return IDYES;
        });
        SetShellMainWindow(&Main);
    }
    void TearDown() override {
        // The form goes first, while the main window, the message box responder and the compiled
        // symbols it may use are still in place. The responder captures this fixture, so it must
        // be taken back before the fixture dies.
        Form.reset();
        SetShellMainWindow(nullptr);
        platform::SetMessageBoxResponder(nullptr);
        CompiledSymbolsTest::TearDown();
    }
    ::testing::AssertionResult MakeForm(const std::string& source = "P 0\nE\n", int cpuType = 0) {
        auto compiled = CompileSource(std::string(kProgram) + source, false, cpuType);
        // The compiler's own failure is passed on, so the asserting test shows its message.
        if (!compiled)
            return compiled;
        Form = std::make_unique<TKvWatch2Form>();
        Form->resize(640, 300);
        Form->show();
        if (!QTest::qWaitForWindowExposed(Form.get()))
            return ::testing::AssertionFailure() << "the window does not show";
        return ::testing::AssertionSuccess();
    }
    // Valid only after MakeForm has created the form.
    TKvWatch2Collection& Bank() { return *Form->CurrentBank(); }
    void FocusGrid() {
        Form->activateWindow();
        QApplication::setActiveWindow(Form.get());
        Form->Grid()->setFocus();
        // Handles the pending activation and focus events now, so keys sent by Key afterwards meet
        // a grid that has the focus.
        QApplication::processEvents();
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(Form->Grid(), Qt::Key(key), modifiers);
    }

    FakeMainWindow Main;
    std::unique_ptr<TKvWatch2Form> Form;
    std::vector<std::string> Boxes;
};
