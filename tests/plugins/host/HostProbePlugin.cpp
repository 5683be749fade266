// The probe plug-in: linked against the libraries as a plug-in is, loaded by the test program at
// run time.
#include "HostProbeApi.h"

#include "debugger/KvLockUnlockDebugContext.h"

namespace {

// Hands the program a table of plain functions through one exported entry point. They run with the
// plug-in's own linkage, so what they read or change shows which copy of a shared object the
// plug-in uses. See only collects a snapshot, while the others change the message table, the debug
// slots or the class-object table. CPluginAnswer is the object the program gets when it creates
// the class registered here.
class CPluginAnswer final : public platform::ComObject<IHostAnswer> {
public:
    HRESULT Answer(LONG* value) override {
        if (!value)
            return E_POINTER;
        *value = kPluginAnswer;
        return S_OK;
    }
};

void See(int messageId, HostView& view) {
    view.messageTable = GetMessageTable();
    view.text = GetMsgStr(messageId);
    // The variable's address is kept as well as its value, because two separate copies could both
    // be null and look alike.
    view.debugContextVariable = &TheDebugContext;
    view.debugContext = TheDebugContext;
    if (TheDebugContext) {
        KvLockUnlockDebugContext lock(*TheDebugContext);
        view.allocatedSlots = TheDebugContext->GetAllocatedMask();
    }
    platform::ComPtr<IClassFactory> factory;
    view.classObjectResult = CoGetClassObject(CLSID_ProgramAnswer, CLSCTX_INPROC_SERVER, nullptr,
                                              IID_IClassFactory, factory.GetVoidAddressOf());
    view.classObject = factory.Get();
    platform::ComPtr<IHostAnswer> object;
    view.createResult = CoCreateInstance(CLSID_ProgramAnswer, nullptr, CLSCTX_INPROC_SERVER, IID_IHostAnswer,
                                         object.GetVoidAddressOf());
    // If creation failed there is no object, and view.answer keeps its 0.
    if (object)
        object->Answer(&view.answer);
}

bool LoadLanguage(LANGID language) {
    std::string abbreviation;
    return LoadMessageTable(language, abbreviation);
}

DWORD AllocDebugSlot(DWORD allowed) {
    if (!TheDebugContext)
        return 0;
    KvLockUnlockDebugContext lock(*TheDebugContext);
    return TheDebugContext->AllocDebugRequest(allowed);
}

HRESULT RegisterAnswer(DWORD* cookie) {
    // The local reference ends on return; from then on the registration keeps the factory alive
    // until it is revoked.
    auto factory = platform::MakeComObject<platform::ClassFactory<CPluginAnswer>>();
    return CoRegisterClassObject(CLSID_PluginAnswer, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                 cookie);
}

HRESULT RevokeAnswer(DWORD cookie) { return CoRevokeClassObject(cookie); }

constexpr HostProbe kProbe{See, LoadLanguage, AllocDebugSlot, RegisterAnswer, RevokeAnswer};

} // namespace

// The table is a constant of the library, so the caller must not free it and may use it as long as
// the library stays loaded.
KORVEL_DLL_EXPORT const HostProbe* KorvelHostProbe() { return &kProbe; }
