// The main window with the program's own windows and helpers, as the debugger's end-to-end tests need
// them: the breakpoint list window, the editor owner, and the status owner's part of each pass that the
// windows need (the operands' callbacks and the pass-done message to every form).
#pragma once

#include "app/KvProgramParts.h"
#include "compiler/ProgSpaceClass.h"
#include "debugger/KvDebugContext.h"
#include "debugger/windows/TKvBreakpointsForm.h"
#include "editor/forms/TMainFormEditors.h"
#include "kvutils/KvBroadcast.h"
#include "plccomm/KvCommCollection.h"
#include "shell/windows/MainFormFixture.h"

#include <QPointer>

#include <cstring>
#include <memory>

class PassingOwners : public FakeOwners {
public:
    void CommunicationPassDone(LPARAM count) override {
        FakeOwners::CommunicationPassDone(count);
        if (KvCommCollection* registry = GetCommCollection())
            registry->NotifyObjects();
        SendMessageToAllForms(mainWindow, 33843, 1, 0);
    }
    HWND mainWindow = 0;
};

class ProgramWindowsTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        ASSERT_NE(main, nullptr);
        debugContext = std::make_unique<KvDebugContext>();
        parts = ProgramParts();
        helpers = parts.mainWindowHelpers(*main);
        // The counting owner in place of the program's controller owner, which the helpers made.
        KvMainFormOwners o = main->Owners();
        o.plc = &status;
        status.mainWindow = main->Handle();
        main->SetOwners(o);
        for (KvRunLongWindow& row : parts.windows)
            if (std::strcmp(row.name, "TKvBreakpointsForm") == 0)
                form = static_cast<TKvBreakpointsForm*>(row.create(*main));
        ASSERT_NE(form, nullptr);
        main->BuildDefaultLayout();
        parts.placeInDefaultLayout(*main);
        editors = dynamic_cast<TMainFormEditors*>(main->Owners().editor);
        ASSERT_NE(editors, nullptr);
    }
    void TearDown() override {
        delete form.data();
        helpers.reset();
        MainFormTest::TearDown();
        debugContext.reset();
    }
    // The controller held for sending the compiled program without asking to restart it.
    ::testing::AssertionResult HoldForSending(TCommContext& ctx) {
        TPlcClass* plc = main->Plc();
        plc->AskRestart = false;
        plc->OnGetCompiledImage = [] { return ProgSpaceClass::GetProgSpace(); };
        if (!plc->AttachServer(ctx))
            return ::testing::AssertionFailure() << "not attached";
        if (plc->RequestSemaphore(ctx, 5000) != 0)
            return ::testing::AssertionFailure() << "semaphore not granted";
        return ::testing::AssertionSuccess();
    }

    PassingOwners status;
    std::unique_ptr<KvDebugContext> debugContext;
    KvEnvironmentParts parts;
    std::shared_ptr<void> helpers;
    QPointer<TKvBreakpointsForm> form;
    TMainFormEditors* editors = nullptr;
};
