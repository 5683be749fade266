// The user-interface language; implemented by the application object and, forwarding to it, by
// the compile services object.
#pragma once

#include "KvCompileServicesTypes.h"
#include "platform/com/Unknown.h"

struct ITarnLanguage : IUnknown {
    STDMETHOD(GetLanguageId)(int* iLangId) = 0;
    STDMETHOD(GetLocaleId)(unsigned int* uLocaleId) = 0;
    STDMETHOD(GetResourceString)(int iResId, LPSTR* ppszResString) = 0;
};
KORVEL_INTERFACE_ID(ITarnLanguage, IUnknown, "702C37A1-F215-478D-950A-47FFA3038E10")
