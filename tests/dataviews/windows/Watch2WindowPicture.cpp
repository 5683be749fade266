// Shows the watch window with an open structure and its format menu, and the edit dialog, and saves a
// picture of each as it is on the screen: watch_window_picture FOLDER [cs].
#include "../DataViewsFixture.h"
#include "automation/CKorvel.h"
#include "dataviews/TKvWatch2Banks.h"
#include "dataviews/TKvWatch2Object.h"
#include "dataviews/windows/TKvWatch2EditDlg.h"
#include "dataviews/windows/TKvWatch2Form.h"
#include "dataviews/windows/TKvWatch2Grid.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/TPlcClass.h"
#include "shell/windows/WindowPicture.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <cstring>

namespace {

// Uses the test fixture outside a test run: the constructor and destructor call SetUp and
// TearDown, which the framework would otherwise do. TestBody is there only because the framework's
// base class leaves it abstract.
class PictureProgram : public CompiledSymbolsTest {
public:
    PictureProgram() {
        SetUp();
        ok = bool(CompileSource("#STRUCT MOTOR WORD SPEED, BIT RUN, BYTE MODE, LONG HOURS\n"
                                "#REG WORD COUNTER\n#REG MOTOR PUMP\n#REG BYTE[4] FLAGS\nP 0\nE\n"));
    }
    ~PictureProgram() override { TearDown(); }
    void TestBody() override {}
    bool ok = false;
};

// The hook set in main captures nothing and reaches the controller through this pointer, so it
// must be unhooked before that controller goes out of scope.
TPlcClass* g_plc = nullptr;

} // namespace

// Exit codes: 0 when all pictures were saved, 1 when one failed, 2 for unusable arguments, 3 when
// the sample program does not compile.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "watch_window_picture");
    if (!arguments)
        return 2;
    CoInitialize(nullptr);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    bool ok = true;
    {
        PictureProgram program;
        if (!program.ok)
            return 3;
        // The fixture speaks English; the pictures the language asked for.
        std::string abbreviation;
        LoadMessageTable(arguments->czech ? LANG_ID_CZECH : LANG_ID_ENGLISH, abbreviation);
        KvSymbolAnalyser::LoadErrorTexts();
        TPlcClass plc;
        // The comma expression stores 4 as the unit type and then yields true, the callback's
        // answer.
        plc.OnGetProjectCpu = [](int& t) { return t = 4, true; };
        plc.SeriesLetter = 'D'; // central unit 4, as a connected controller reports it
        plc.ProgramVerified = true; // the symbols' values are those of the compiled program
        g_plc = &plc;
        KvDataViewsHost::GetCurrentPlc = [] { return g_plc; };
        TKvWatch2Form form;
        form.resize(620, 240);
        form.move(30, 30);
        form.SetCommunication(true);
        // The order matters: the value rows below are matched to these four names by index.
        for (const char* name : {"COUNTER", "PUMP", "FLAGS", "R200"})
            form.EditWatch(true, name, 0, true);
        TKvWatch2Collection& bank = *form.CurrentBank();
        // Values as a pass would bring them.
        const std::uint8_t values[][8] = {{0x30, 0x39}, {0x05, 0xDC, 0x01, 0x02, 0, 0, 0x12, 0x34}, {1, 2, 3, 4}, {7}};
        // Row i belongs to the i-th name, so a further name needs a further row. Rows shorter than
        // eight bytes are filled up with zeros. Read high byte first, 0x30 0x39 is 12345 and 0x05
        // 0xDC is 1500.
        for (int i = 0; i < bank.GetCount(); ++i) {
            KvCommObject& o = bank[i]->GetCommObject();
            // Copies no more than the object holds and no more than a row has, so neither side is
            // overrun.
            std::memcpy(o.Value(), values[i], std::min<std::size_t>(8, o.DataSize));
            bank[i]->OnCommData(true);
        }
        bank[1]->ToggleExpand(0);
        bank[0]->SetPresetValue("100");
        // The expansion and the preset were made on the bank's objects directly, so the grid is
        // rebuilt before a row is chosen and the picture taken.
        form.RebuildGrid();
        form.Grid()->SetRow(2);
        form.UpdateActions(-1);
        // Save stands before "&& ok", so an earlier failure does not skip the later pictures.
        ok = windowpicture::Save(form, arguments->folder + "/watch-window" + arguments->suffix) && ok;
        form.show();
        // Fires inside the qWait below: popup returns at once, the menu is open by 300 ms, and the
        // wait of 1200 ms keeps the captured locals alive until the picture is taken.
        QTimer::singleShot(300, [&] {
            ok = windowpicture::Save(*form.FormatMenu(), arguments->folder + "/watch-format-menu" + arguments->suffix) && ok;
        });
        form.UpdateActions(-1);
        form.FormatMenu()->popup(form.Grid()->viewport()->mapToGlobal(QPoint(200, 60)));
        QTest::qWait(1200);
        form.FormatMenu()->hide();
        form.hide();
        KvDataViewsHost::GetCurrentPlc = nullptr;
    }
    {
        std::string abbreviation;
        // The fixture's TearDown has run at the end of the block above, so the texts are loaded
        // again for the dialog.
        LoadMessageTable(arguments->czech ? LANG_ID_CZECH : LANG_ID_ENGLISH, abbreviation);
        TKvWatch2EditDlg dialog;
        dialog.SetNames({"COUNTER", "PUMP~SPEED"});
        dialog.SetName("PUMP~SPEED");
        dialog.move(30, 30);
        ok = windowpicture::Save(dialog, arguments->folder + "/watch-dialog" + arguments->suffix) && ok;
    }
    CoRevokeClassObject(cookie);
    return ok ? 0 : 1;
}
