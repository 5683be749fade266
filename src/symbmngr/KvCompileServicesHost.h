// What the compile services forward to the rest of the environment: the application object's
// compiler, variables and language methods and the build window's progress. The environment
// registers one host while it runs; without one the forwarding methods give E_FAIL.
#pragma once

#include "platform/win/WinTypes.h"

class KvCompileServicesHost {
public:
    virtual ~KvCompileServicesHost() = default;

    // The application object.
    virtual HRESULT SendError(bool error, const char* fileName, const char* intro, const char* message, int line,
                              int column) = 0;
    virtual HRESULT GetOperDescr(const char* varName, int* area, int* modifier, int* length) = 0;
    // A task-allocator copy of the symbol's absolute operand text.
    virtual HRESULT GetAbsoluteName(const char* symbName, char** absName) = 0;
    virtual HRESULT GetLanguageId(int* langId) = 0;
    virtual HRESULT GetLocaleId(unsigned int* localeId) = 0;
    virtual HRESULT GetResourceString(int resId, char** text) = 0;

    // The build window's progress message (first and second parameter).
    virtual void PostCompilerProgress(int wParam, int lParam) = 0;
};

KvCompileServicesHost* GetCompileServicesHost();
// Null unregisters; the host must outlive its registration.
void SetCompileServicesHost(KvCompileServicesHost* host);
