// The event component holds switches, holder and handlers; the window's sink server reads the
// switches and calls a handler only when it is assigned (here a small fake of that server).
#include "kvutils/controls/TKvTarnSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Delivers events as the sink server does: only for switched-on groups, only to assigned handlers.
struct FakeSinkServer {
    // Keeps a reference, so the sink must outlive the server. Switches and handlers are read anew
    // at each call, and whatever a test assigns later takes effect at once.
    explicit FakeSinkServer(TKvTarnSink& sink) : sink(sink) {}
    bool FireCanClose() {
        // The answer starts as yes and a handler changes it through the reference, so a
        // switched-off group or an unassigned handler leaves the closing allowed.
        bool canClose = true;
        if (sink.Use_TarnProject && sink.On_Project_CanClosePlc)
            sink.On_Project_CanClosePlc(canClose);
        return canClose;
    }
    void FireCpmChanged(tagEnumVaskSystem system, tagEnumCpmType cpm, long memory) {
        if (sink.Use_TarnCpm && sink.On_Cpm_CpmChanged)
            sink.On_Cpm_CpmChanged(system, cpm, memory);
    }
    void FireSetLanguage(unsigned locale, const char* name) {
        if (sink.Use_TarnDesktop && sink.On_Desktop_SetLanguage)
            sink.On_Desktop_SetLanguage(locale, name);
    }
    TKvTarnSink& sink;
};

TEST(TKvTarnSink, NewComponentHasNoHolderNoSwitchAndNoHandler) {
    TKvTarnSink sink;
    EXPECT_EQ(sink.HolderControl, nullptr);
    for (bool on : {sink.Use_PrjMngrTree, sink.Use_TarnProject, sink.Use_TarnDesktop, sink.Use_TarnDock,
                    sink.Use_TarnCpm, sink.Use_FileAction, sink.Use_TextEditorAction, sink.Use_IECGraphic,
                    sink.Use_TarnMessage, sink.Use_CommunicationState})
        EXPECT_FALSE(on);
    // One assigned handler makes the whole expression true; the failure then does not say which
    // one it was.
    EXPECT_FALSE(sink.On_Unadvise || sink.On_Project_OpenPlc || sink.On_Desktop_Load || sink.On_Cpm_CpmChanged ||
                 sink.On_CurrentTextEditorChanged || sink.On_GetIECGraphicAvailablePOUs ||
                 sink.On_CommunicationState_OnOff);
}

TEST(TKvTarnSink, HandlerRunsOnlyWhenAssigned) {
    TKvTarnSink sink;
    sink.Use_TarnProject = sink.Use_TarnCpm = sink.Use_TarnDesktop = true;
    // The three groups are on while no handler is set, so the two calls below pass the switch and
    // are stopped by the missing handler alone.
    FakeSinkServer server(sink);
    EXPECT_TRUE(server.FireCanClose()) << "no handler: the default answer stands";
    server.FireSetLanguage(0x0405, "CSY");

    std::vector<std::string> heard;
    sink.On_Project_CanClosePlc = [&](bool& canClose) {
        heard.push_back("can close");
        canClose = false;
    };
    sink.On_Cpm_CpmChanged = [&](tagEnumVaskSystem, tagEnumCpmType, long memory) {
        heard.push_back("cpm " + std::to_string(memory));
    };
    EXPECT_FALSE(server.FireCanClose());
    // 32768 is one more than a signed 16-bit number holds, so the text also shows that the value
    // arrives uncut.
    server.FireCpmChanged(tagEnumVaskSystem{}, tagEnumCpmType{}, 32768);
    // The desktop group is on but its handler is still unassigned, so this call leaves no entry in
    // the list.
    server.FireSetLanguage(0x0409, "ENU");
    EXPECT_EQ(heard, (std::vector<std::string>{"can close", "cpm 32768"}));
}

} // namespace
