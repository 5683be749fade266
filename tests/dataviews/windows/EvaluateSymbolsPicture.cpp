// Shows the symbols window with its sort marker and the evaluate/modify dialog with a WORD's four lines
// and while tracking, read from the simulated controller: evaluate_symbols_picture FOLDER [cs].
#include "../DataViewsFixture.h"
#include "automation/CKorvel.h"
#include "dataviews/windows/TKvEvaluateForm.h"
#include "dataviews/windows/TxSymbolsForm.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/CommMonitor.h"
#include "shell/windows/WindowPicture.h"
#include "support/SimulatedPlc.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace {

// Uses the test fixture outside the test runner: the constructor does the set-up, the destructor
// the tear-down, and the empty TestBody is there only because the class could not be instantiated
// without it.
class PictureProgram : public CompiledSymbolsTest, public SimulatedPlc {
public:
    PictureProgram() {
        SetUp();
        // COUNTER is the WORD evaluated later in the dialog; the other symbols fill the list. A
        // failed compilation leaves ok false.
        ok = bool(CompileSource("#STRUCT MOTOR WORD SPEED, BYTE MODE\n#REG WORD COUNTER\n#REG MOTOR PUMP\n"
                                "#REG BYTE[4] FLAGS\n#DEF LIMIT 100\nP 0\n  LD COUNTER\n  WR %RW20\nE\n",
                                false, 4));
    }
    ~PictureProgram() override { TearDown(); }
    void TestBody() override {}
    bool ok = false;
};

TPlcClass* g_plc = nullptr;

} // namespace

// Each failed stage has its own exit code: 2 arguments, 3 compilation, 4 connection, 5 transfer. 1
// means that a picture was not saved.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "evaluate_symbols_picture");
    if (!arguments)
        return 2;
    CoInitialize(nullptr);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    bool ok = true;
    {
        // Declared before the forms in this block, so it is destroyed after them.
        PictureProgram program;
        if (!program.ok)
            return 3;
        std::string abbreviation;
        LoadMessageTable(arguments->czech ? LANG_ID_CZECH : LANG_ID_ENGLISH, abbreviation);
        KvSymbolAnalyser::LoadErrorTexts();
        MonitorRelease();
        program.Connect(true);
        // Whether the connection succeeded is judged by the controller object being there.
        if (!program.plc)
            return 4;
        g_plc = program.plc.get();
        KvDataViewsHost::GetCurrentPlc = [] { return g_plc; };
        program.TakeChannel();
        program.plc->AskRestart = false;
        // The transfer's questions get "No" (no EEPROM programming).
        platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDNO; });
        if (!program.plc->transmiteProg(program.ctx))
            return 5;
        // The channel was held only for the transfer and is given back before the windows are
        // shown.
        program.ReleaseChannel();
        platform::SetMessageBoxResponder(nullptr);

        TxSymbolsForm symbols;
        symbols.resize(520, 220);
        symbols.move(30, 30);
        symbols.ToggleOption(&KvSymbolListOptions::AbsoluteOperands);
        symbols.SelectLine(1);
        symbols.show();
        // Waiting runs the event loop, so the window is painted and its timers fire before the
        // picture is taken.
        QTest::qWait(200);
        ok = windowpicture::Save(symbols, arguments->folder + "/symbols-window" + arguments->suffix) && ok;
        symbols.hide();

        TKvEvaluateForm dialog;
        dialog.LM_ModalWindow->setChecked(false);
        dialog.move(30, 30);
        dialog.show();
        QTest::qWait(100);
        // Typed as a user does: the expression, a new value with its top bit, Enter.
        dialog.SetExpression("COUNTER");
        QTest::keyClick(dialog.ExpressionCB->lineEdit(), Qt::Key_Return);
        // 37428 is 0x9234, above 32767, so the top bit is set and the same WORD read as signed is
        // 37428 - 65536 = -28108. The expression was entered first, as it decides where the new
        // value goes.
        dialog.SetNewValue("37428");
        QTest::keyClick(dialog.NewValueCB->lineEdit(), Qt::Key_Return);
        QTest::qWait(100);
        ok = windowpicture::Save(dialog, arguments->folder + "/evaluate-dialog" + arguments->suffix) && ok;
        // This click starts tracking and the later one ends it; the wait between them lets
        // readings arrive before the picture.
        dialog.TrackBtn->click();
        QTest::qWait(400);
        ok = windowpicture::Save(dialog, arguments->folder + "/evaluate-tracking" + arguments->suffix) && ok;
        dialog.TrackBtn->click();
        dialog.hide();
        // Both forms still exist here and are destroyed only at the end of the block, so the hook
        // and the pointer are cleared before disconnecting to keep them from reaching the
        // controller that way.
        KvDataViewsHost::GetCurrentPlc = nullptr;
        g_plc = nullptr;
        program.Disconnect();
    }
    CoRevokeClassObject(cookie);
    return ok ? 0 : 1;
}
