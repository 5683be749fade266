// The status owner's part of each pass that the debugger's windows need: the operands' callbacks and
// the pass-done message to every form.
#pragma once

#include "plccomm/KvCommCollection.h"
#include "kvutils/KvBroadcast.h"
#include "shell/windows/MainFormFixture.h"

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
