// A POU inspector's model end to end: a unit compiled by the compiler runs in the simulated controller;
// the inspector of its program instance holds a trace slot, the next pass lays its request, and every
// pass brings a break buffer whose line texts and rows show the counter moving.
#include "PouDebugWindowFakes.h"
#include "PouDebugFixture.h"

#include "compiler/KvCompiledFiles.h"
#include "compiler/ProgSpaceClass.h"
#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "support/SimulatedPlc.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace {

// CNT counts n up on every call; out follows n.
const char* const kCounterSource = "#PROGRAM COUNTER\n"
                                   "#srcfile 'main.st'\n"
                                   "#DEFPOU CNT BYTE step, BYTE n, BYTE out\n"
                                   "#REG CNT INST\n"
                                   "P 0\n"
                                   "  LEA INST\n"
                                   "  CAL CNT_L0\n"
                                   "  JMP SKIP\n"
                                   "#POU CNT\n"
                                   "#srcline 10\n"
                                   "CNT_L0:\n"
                                   "#srcline 11\n"
                                   "  LD n\n"
                                   "  ADD 1\n"
                                   "  WR n\n"
                                   "#DEBUG BYTE n\n"
                                   "#srcline 12\n"
                                   "  LD n\n"
                                   "  WR out\n"
                                   "#DEBUG BYTE out\n"
                                   "  RET\n"
                                   "#ENDPOU\n"
                                   "SKIP:\n"
                                   "E\n";

class InspectorSim : public PouDebugTest {
protected:
    void SetUp() override {
        PouDebugTest::SetUp();
        windows.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDNO; });
        ASSERT_TRUE(compiler->CompileMainFile(dir, kCounterSource, 6, true));
        FunctionBlock("CNT", {{"step", "BYTE", 0x4}, {"n", "BYTE", 0}, {"out", "BYTE", 0x8}});
        Global("INST", "CNT");
        const int cnt = Node("CNT");
        const TraceInfo* start = GetTheTraceClass()->At(LinkedTraceIndex(GetThePouCallTree()->At(cnt)->m_ptiStart));
        std::ofstream source(GetTheCompiledFiles()->GetName(start->sourceFile));
        for (int n = 1; n <= 12; ++n)
            source << "line " << n << "\n";
        source.close();

        ASSERT_NO_FATAL_FAILURE(sim.Connect(true, 6));
        sim.plc->AskRestart = false;
        sim.plc->OnGetCompiledImage = [] { return ProgSpaceClass::GetProgSpace(); };
        ASSERT_NO_FATAL_FAILURE(sim.TakeChannel());
        ASSERT_TRUE(sim.plc->transmiteProg(sim.ctx)) << sim.ctx.ReplyCode;
        ASSERT_TRUE(sim.plc->setMode(2, 0, sim.ctx));
        plc = sim.plc.get();
        KvDataViewsHost::GetCurrentPlc = [] { return current; };
        current = plc;
    }
    void TearDown() override {
        model.reset();
        KvDataViewsHost::GetCurrentPlc = nullptr;
        current = nullptr;
        sim.ReleaseChannel();
        sim.Disconnect();
        PouDebugTest::TearDown();
    }
    // Passes until the inspector's slot brings a break buffer (a bounded number); its line text of n.
    bool PassUntilValues() {
        for (int i = 0; i < 200; ++i) {
            sim.RunPass();
            const int before = view.valuesChanged;
            model->PassDone();
            if (view.valuesChanged > before && model->GetCollection()->GetLineText(1, true) != "n=!")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    static unsigned Byte(const std::string& text) {
        return static_cast<unsigned>(std::stoul(text.substr(text.find('$') + 1), nullptr, 16));
    }

    static inline TPlcClass* current = nullptr;
    platform::HeadlessWindowLayer windows;
    KvDebugContext debug;
    SimulatedPlc sim;
    TPlcClass* plc = nullptr;
    RecordingInspectorView view;
    std::unique_ptr<KvPouInspectorModel> model = std::make_unique<KvPouInspectorModel>(view, "INST");
};

} // namespace

TEST_F(InspectorSim, EveryPassBringsTheCounterAndTheRowsEntryAndExitValues) {
    ASSERT_TRUE(model->AttachToPou(nullptr));
    ASSERT_EQ(model->GetState(), isActive);
    KvPouDebugCollection& pou = *model->GetCollection();
    ASSERT_TRUE(pou.HasSlot());
    EXPECT_GE(KvDebugContext::MaskToIndex(pou.GetSlot()), 8);
    ASSERT_TRUE(model->UpdateTraceRange(true));
    ASSERT_TRUE(pou.IsRequestLaid());
    ASSERT_EQ(pou.Inputs().GetCount(), 1);
    ASSERT_EQ(pou.Locals().GetCount(), 1);
    ASSERT_EQ(pou.Outputs().GetCount(), 1);

    ASSERT_TRUE(PassUntilValues());
    const std::string first = pou.GetLineText(1, true);
    ASSERT_EQ(first.rfind("n=$", 0), 0u) << first;
    EXPECT_EQ(pou.GetLineText(2, true), "out=" + first.substr(2));
    // Every row took its entry and exit values from the buffer's data blocks, the bytes the lines show:
    // n was one less at entry, and n and out leave with the line's value.
    for (const KvInspectorVarObject* row : {pou.Inputs().At(0), pou.Locals().At(0)})
        EXPECT_TRUE(row->HasFirstValue()) << row->GetExpression();
    for (const KvInspectorVarObject* row : {pou.Locals().At(0), pou.Outputs().At(0)})
        ASSERT_TRUE(row->HasSecondValue()) << row->GetExpression();
    EXPECT_EQ(pou.Locals().At(0)->GetSecondValue()[0], Byte(first));
    EXPECT_EQ(pou.Outputs().At(0)->GetSecondValue()[0], Byte(first));
    EXPECT_EQ(static_cast<unsigned>(pou.Locals().At(0)->GetFirstValue()[0]), (Byte(first) + 255) % 256);
    EXPECT_EQ(pou.Inputs().At(0)->GetExpression(), "INST.step");

    // The next passes: the counter moves.
    ASSERT_TRUE(PassUntilValues());
    ASSERT_TRUE(PassUntilValues());
    const std::string later = pou.GetLineText(1, true);
    EXPECT_NE(Byte(later), Byte(first)) << first << " then " << later;
    EXPECT_EQ(pou.GetLineText(2, true), "out=" + later.substr(2));

    // Frozen: the values stay while passes go on.
    model->ToggleFreeze();
    const int seen = view.valuesChanged;
    sim.RunPass();
    model->PassDone();
    EXPECT_EQ(view.valuesChanged, seen);
}
