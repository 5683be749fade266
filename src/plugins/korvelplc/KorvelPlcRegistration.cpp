/*
 * Registers and unregisters the plug-in's COM class for the environment. Registration announces
 * the module, then enters the class, the type library, the category and a description in that
 * order, and stops at the first failure with the earlier steps left in place. Unregistration takes
 * the category, the class and the type library away, and a category failure does not hold up the
 * rest. Both get the category manager through one helper, so a caller can supply its own.
 */
#include "KorvelPlcRegistration.h"

#include "automation/KorvelTypeLib.h"
#include "platform/com/BStr.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/ComStandInTypeLibImage.h"
#include "platform/com/TypeInfo.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Files.h"
#include "platform/win/Registry.h"
#include "plugins/korvelplc/KorvelPlcTypeLib.h"
#include "plugins/korvelplc/KorvelPlcTypeLibImage.h"

#include <exception>

using platform::ComPtr;

namespace {

HRESULT MakeCategories(const KorvelPlcCategoriesMaker& categories, ComPtr<ICatRegister>& manager) {
    if (categories)
        return categories(manager.GetAddressOf());
    return CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatRegister,
                            manager.GetVoidAddressOf());
}

void PlainBox(const std::string& text) { platform::GetWindowLayer().MessageBox(0, text, "", MB_OK); }

} // namespace

void AnnounceKorvelPlcModule(const std::string& modulePath) {
    platform::RegisterFileVersion(modulePath, "FileVersion", "1.0.1.0");
    platform::RegisterFileVersion(modulePath, "ProductVersion", "4.5.10.0");
    platform::RegisterFileVersion(modulePath, "FileDescription", "Korvel PLC plugin");
    platform::RegisterModuleTypeLib(modulePath, KorvelPlcTypeLibImage, {&ComStandInTypeLibImage});
}

HRESULT RegisterKorvelPlc(const std::string& modulePath, const KorvelPlcCategoriesMaker& categories) {
    if (modulePath.empty())
        return E_UNEXPECTED;
    AnnounceKorvelPlcModule(modulePath);
    platform::ComClassRegistration r;
    r.clsid = CLSID_CoClassKorvelPlc;
    r.name = "KorvelPlc Object";
    r.serverPath = modulePath;
    r.threadingModel = "Apartment";
    r.progId = kKorvelPlcProgId;
    HRESULT hr = platform::RegisterComClass(r);
    if (FAILED(hr))
        return hr;
    {
        // REGKIND_REGISTER makes the load register the library too; the pointer itself is not
        // needed and is released at the end of this block.
        ComPtr<ITypeLib> lib;
        hr = LoadTypeLibEx(platform::Utf8ToUtf16(modulePath).c_str(), REGKIND_REGISTER, lib.GetAddressOf());
        if (FAILED(hr))
            return hr;
    }

    ComPtr<ICatRegister> manager;
    hr = MakeCategories(categories, manager);
    if (SUCCEEDED(hr)) {
        CATID band = CATID_KorvelBand;
        hr = manager->RegisterClassImplCategories(CLSID_CoClassKorvelPlc, 1, &band);
    }
    // Released before the message box, so this reference is not held while the box is open.
    manager.Reset();
    if (FAILED(hr)) {
        PlainBox("Chyba COM pri registraci do kategorie 'Korvel Band'");
        return hr;
    }
    // An exception is turned into E_FAIL here, since the result goes out through an exported COM
    // entry point that has to return an HRESULT.
    try {
        platform::Registry reg(HKEY_CLASSES_ROOT);
        if (!reg.OpenKey(kKorvelPlcProgId, true))
            return HRESULT_FROM_WIN32(static_cast<DWORD>(reg.LastError()));
        reg.WriteString("Description", kKorvelPlcRegistryDescription);
    } catch (const std::exception&) {
        return E_FAIL;
    }
    return hr;
}

HRESULT UnregisterKorvelPlc(const KorvelPlcCategoriesMaker& categories) {
    ComPtr<ICatRegister> manager;
    HRESULT hr = MakeCategories(categories, manager);
    if (SUCCEEDED(hr)) {
        CATID band = CATID_KorvelBand;
        hr = manager->UnRegisterClassImplCategories(CLSID_CoClassKorvelPlc, 1, &band);
    }
    manager.Reset();
    if (FAILED(hr))
        PlainBox("Chyba COM pri odregistraci z kategorie 'Korvel Band'");
    // Overwrites the category result, so only a failure from here on reaches the caller.
    hr = platform::UnregisterComClass(CLSID_CoClassKorvelPlc);
    if (FAILED(hr))
        return hr;
    return UnRegisterTypeLib(LIBID_KorvelPlc, 1, 0, 0, SYS_WIN32);
}
