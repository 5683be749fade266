// The class object of KorvelFreeCompileServices: every request gets the one process-wide object.
#pragma once

#include "platform/com/ClassObjects.h"

class CKorvelFreeServicesFactory final : public platform::ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    HRESULT LockServer(BOOL fLock) override;
};

// Registers the class object for the local server (multiple use, so in-process requests of the
// environment's own parts are served too); the cookie goes to CoRevokeClassObject.
HRESULT RegisterKorvelFreeServicesClass(DWORD* cookie);
