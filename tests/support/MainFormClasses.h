// What a main window needs registered before it is made in a test: the compile services class (the
// compiler thread of its build window makes one) and the application object's class.
#pragma once

#include "automation/CKorvel.h"
#include "platform/com/ClassObjects.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"

#include <gtest/gtest.h>

struct MainFormClasses {
    void Register() {
        static DWORD servicesCookie = 0;
        if (!servicesCookie) {
            ASSERT_EQ(RegisterKorvelFreeServicesClass(&servicesCookie), S_OK);
        }
        factory = platform::MakeComObject<CKorvelFactory>();
        ASSERT_EQ(CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &classCookie),
                  S_OK);
    }
    void Revoke() {
        CoRevokeClassObject(classCookie);
        factory.Reset();
    }

    platform::ComPtr<IClassFactory> factory;
    DWORD classCookie = 0;
};
