// Shows both memory windows, the accumulator window, the go-to-address and the table dialogs with values as a
// pass brings them, and saves a picture of each as it is on the screen: data_windows_picture FOLDER [cs].
#include "support/FakeCommPort.h"
#include "automation/CKorvel.h"
#include "compiler/TraceInfo.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "dataviews/windows/TKvAvailableTablesForm.h"
#include "dataviews/windows/TKvGotoAddressForm.h"
#include "dataviews/windows/TxMemoryForm.h"
#include "dataviews/windows/TxPlcForm.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "kvutils/controls/TxStringGrid.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TPlcClass.h"
#include "shell/windows/WindowPicture.h"

#include <QApplication>

namespace {

TPlcClass* g_plc = nullptr;

// Gives neighbouring bytes clearly different values, cut to eight bits: seed 3 yields 3, 40, 77
// and so on up to 225, then 262 wraps to 6. It goes by the object's present DataSize, so the
// window's area and format are set before the call.
void Fill(KvCommObject& o, int seed) {
    for (int i = 0; i < o.DataSize; ++i)
        o.Value()[i] = static_cast<std::uint8_t>(seed + i * 37);
}

} // namespace

// Returns 2 for unusable arguments, 1 when a picture could not be saved and 0 otherwise. Save
// stands to the left of && throughout, so one failed picture does not keep the later ones from
// being made.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "data_windows_picture");
    if (!arguments)
        return 2;
    // The windows' event sinks advise the application object.
    CoInitialize(nullptr);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    std::string abbreviation;
    // Loaded before the first window is built, so that the windows can take their texts in the
    // chosen language.
    LoadMessageTable(arguments->czech ? LANG_ID_CZECH : LANG_ID_ENGLISH, abbreviation);
    KvCommCollection registry;
    OnlineCommPort port;
    registry.SetPort(&port);
    // No pass runs in this program: both kinds of data are declared valid by hand, and the values
    // are written straight into the windows' objects.
    registry.StdValid = true;
    registry.ContextValid = true;
    TPlcClass plc;
    // The comma expression first stores 4 in the reference, then returns true as the sign that a
    // CPU is known.
    plc.OnGetProjectCpu = [](int& t) { return t = 4, true; };
    plc.SeriesLetter = 'D';
    plc.ProgramVerified = true;
    g_plc = &plc;
    KvDataViewsHost::GetCurrentPlc = [] { return g_plc; };
    bool ok = true;
    {
        TxMemoryForm first;
        // Second() hands out a plain pointer, so this window is only hidden at the end of the
        // block and not deleted here.
        TxMemoryForm* second = TxMemoryForm::Second();
        first.resize(560, 260);
        first.move(30, 30);
        first.show();
        first.SetModifier('W');
        first.SelectItem(5);
        Fill(first.CommObject(), 3);
        // Values written by Fill reach the grid only through this refresh, so it comes between
        // filling and saving.
        first.RefreshValues(true);
        ok = windowpicture::Save(first, arguments->folder + "/memory-window-1" + arguments->suffix) && ok;
        second->resize(560, 260);
        second->move(30, 320);
        second->show();
        second->SetArea('X');
        second->SetFormat(1);
        Fill(second->CommObject(), 1);
        second->RefreshValues(true);
        ok = windowpicture::Save(*second, arguments->folder + "/memory-window-2" + arguments->suffix) && ok;

        TKvGotoAddressForm dialog(&first);
        dialog.SetOperandText("RW100");
        dialog.SetJustify(true);
        dialog.move(60, 60);
        ok =
            windowpicture::Save(dialog, arguments->folder + "/goto-address-dialog" + arguments->suffix) && ok;
        TKvAvailableTablesForm tables(&first, {0x0100, 0x0120, 0, 0x0140, 0x0160, 0x0180, 0, 0x01A0});
        tables.PreSelect(3);
        tables.move(60, 60);
        ok = windowpicture::Save(tables, arguments->folder + "/tables-dialog" + arguments->suffix) && ok;
        second->hide();
        first.hide();
    }
    {
        TxPlcForm acc;
        acc.resize(360, 260);
        acc.move(30, 30);
        acc.show();
        // Eight break addresses, 7, 107 and so on to 707, one for each stack line.
        registry.Context.Break.AddressCount = 8;
        for (int i = 0; i < 8; ++i)
            registry.Context.Break.Addresses[std::size_t(i)] = std::uint32_t(100 * i + 7);
        TraceInfo item;
        item.descriptor = 3;
        item.operand[0] = 0x02;
        item.operand[1] = 0x84; // RW4
        acc.SetCurrentOperand(&item);
        acc.S0Object().Value()[0] = 0x0B;
        acc.S0Object().Value()[1] = 0x01;
        // Signed is not among the starting formats, so the toggle adds it to them.
        acc.ToggleStackFormat(accfmt::Signed);
        acc.RefreshAccumulator(true);
        ok = windowpicture::Save(acc, arguments->folder + "/accumulator-window" + arguments->suffix) && ok;
        acc.hide();
    }
    // The controller is a local of main and outlives both blocks, so the windows could use it
    // until they were destroyed.
    KvDataViewsHost::GetCurrentPlc = nullptr;
    CoRevokeClassObject(cookie);
    return ok ? 0 : 1;
}
