// What opening and closing a controller project need of the open editor windows. The editor window
// implements it and installs it; while none is installed no editor is open, so every call succeeds
// and does nothing.
#pragma once

class IKvProjectEditors {
public:
    virtual ~IKvProjectEditors() = default;
    // Every editor whose file is modified saves it. With ask, the user is asked for each first: Yes
    // saves, No leaves the file as it is on disk, Cancel refuses. False when an editor refused or
    // could not save its file; the editors that saved before stay saved and every editor stays open.
    virtual bool SaveModifiedEditors(bool ask) = 0;
    // Every editor window closes without saving and without asking (the files were saved, or the
    // user declined, before).
    virtual void CloseEditorsWithoutSaving() = 0;
    // File, Close all: every editor window closes, a modified one asking the user first (Yes saves,
    // No discards, Cancel keeps it and the rest open). False when one was kept open.
    virtual bool CloseAllEditors() = 0;
};

void SetProjectEditors(IKvProjectEditors* editors);
IKvProjectEditors* GetProjectEditors();
