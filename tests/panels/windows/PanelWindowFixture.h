// The panel designer offscreen over a compiled program: a window made as the environment makes it,
// the boxes it shows recorded and answered, keys and clicks as the user gives them.
#pragma once

#include "DataViewsFixture.h"
#include "kvutils/KvMsgTable.h"
#include "panels/windows/TKvPanelForm.h"
#include "panels/windows/TKvPanelObjectForm.h"
#include "panels/windows/TKvSemiGraphCharSelection.h"
#include "platform/vcl/MessageBoxes.h"
#include "support/QtWindowsEnvironment.h"

#include <QApplication>
#include <QTest>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Gives the panel tests a real TKvPanelForm over a freshly compiled program. A test calls MakeForm
// first, since the helpers for keys, cells, objects and the caret work on the Form it creates.
// Message boxes do not wait for a user: their text goes into Boxes and they return Answer. SetUp
// and TearDown both reset the designer's class-wide state, so that nothing passes from one test to
// the next.
class PanelWindowTest : public CompiledSymbolsTest {
protected:
    // Put before the source of every MakeForm call, so CNT and B0 are declared in each test's
    // program.
    static constexpr const char* kProgram = "#REG WORD CNT\n#REG BYTE B0\n";

    void SetUp() override {
        CompiledSymbolsTest::SetUp();
        KvPanelEditorDocument::ResetClassState();
        PatternForeColor = 0xC0C0C0;
        PatternBackColor = 0x000000;
        // Answer is read when a box comes up, so a test can change it at any time before that.
        platform::SetMessageBoxResponder([this](HWND, const std::string& text, const std::string&, UINT) {
            Boxes.push_back(text);
            return Answer;
        });
    }
    void TearDown() override {
        // The form goes while the responder is still set, so a box shown on closing is answered
        // too. The responder holds this and must be removed before the fixture ends.
        Form.reset();
        platform::SetMessageBoxResponder(nullptr);
        KvPanelEditorDocument::ResetClassState();
        windowstest::UseLanguage(LANG_ID_ENGLISH);
        CompiledSymbolsTest::TearDown();
    }
    ::testing::AssertionResult MakeForm(const std::string& file = "", const std::string& source = "P 0\nE\n",
                                        int cpuType = 0) {
        // A failed compilation is returned with its own message, and no form is made.
        if (auto compiled = CompileSource(std::string(kProgram) + source, false, cpuType); !compiled)
            return compiled;
        Form = std::make_unique<TKvPanelForm>(nullptr, file);
        Form->resize(900, 420);
        Form->show();
        if (!QTest::qWaitForWindowExposed(Form.get()))
            return ::testing::AssertionFailure() << "the window does not show";
        Focus();
        return ::testing::AssertionSuccess();
    }
    void Focus() {
        Form->activateWindow();
        QApplication::setActiveWindow(Form.get());
        Form->Editor->setFocus();
        QApplication::processEvents();
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(Form->Editor, Qt::Key(key), modifiers);
    }
    void Type(const char* text) { QTest::keyClicks(Form->Editor, text); }
    char Cell(int line, int column) const {
        std::uint8_t c = 0;
        std::uint32_t fg = 0, bg = 0;
        Form->Panel().GetCell(line, column, c, fg, bg);
        return static_cast<char>(c);
    }
    // An object covering columns first..last (from 1) of the line.
    TKvPanelObject* AddObject(const char* expression, int line, int first, int last) {
        auto o = std::make_unique<TKvPanelObject>();
        o->Expression = expression;
        o->ResolveType(false, nullptr);
        o->Rect = {first - 1, line - 1, last, line};
        // The panel takes ownership; the pointer returned is for looking only.
        return Form->Panel().AddObject(std::move(o));
    }
    std::string WriteFile(const std::string& name, const std::string& content) {
        const std::string path = dir + "/" + name;
        // The temporary stream closes at the end of the statement, so the file is complete when
        // its path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    void CaretAt(int line, int column) { Form->SetCaret(line, column); }

    std::unique_ptr<TKvPanelForm> Form;
    std::vector<std::string> Boxes;
    int Answer = IDYES;
};
