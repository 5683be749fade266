// The application object's class served in this process, as the program registers it at start-up,
// for as long as this object lives: windows that advise their sink servers in their constructors
// find the one application object.
#pragma once

#include "automation/CKorvel.h"
#include "platform/com/ClassObjects.h"

namespace korveltest {

class AppClassRegistration {
public:
    AppClassRegistration() : factory_(platform::MakeComObject<CKorvelFactory>()) {
        registered_ = SUCCEEDED(CoRegisterClassObject(CLSID_KorvelApp, factory_.Get(), CLSCTX_INPROC_SERVER,
                                                      REGCLS_MULTIPLEUSE, &cookie_));
    }
    ~AppClassRegistration() {
        if (registered_)
            CoRevokeClassObject(cookie_);
    }
    AppClassRegistration(const AppClassRegistration&) = delete;
    AppClassRegistration& operator=(const AppClassRegistration&) = delete;
    bool Registered() const { return registered_; }

private:
    platform::ComPtr<IClassFactory> factory_;
    DWORD cookie_ = 0;
    bool registered_ = false;
};

} // namespace korveltest
