// The plug-in library registering itself in the test's own registry, and removing itself again.
#include "automation/KorvelTypeLib.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/TypeInfo.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/win/Files.h"
#include "platform/win/Registry.h"
#include "plugins/korvelplc/KorvelPlcRegistration.h"
#include "plugins/korvelplc/KorvelPlcTypeLib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The paths are relative to HKEY_CLASSES_ROOT. The constants are initialised in the order written,
// so `kClass` has to stand before `kCategory`, which is built from it.
const std::string kClass = "CLSID\\" + platform::GuidToString(CLSID_CoClassKorvelPlc);
const std::string kCategory = kClass + "\\Implemented Categories\\" + platform::GuidToString(CATID_KorvelBand);
const std::string kTypeLib = "TypeLib\\" + platform::GuidToString(LIBID_KorvelPlc) + "\\1.0";

bool KeyExists(const std::string& key) {
    platform::Registry reg(HKEY_CLASSES_ROOT, KEY_READ);
    return reg.KeyExists(key);
}

// An empty name reads the default value of the key. A missing key and a missing value both give
// "(none)", which differs from a value that exists but is empty.
std::string Value(const std::string& key, const std::string& name = {}) {
    platform::Registry reg(HKEY_CLASSES_ROOT, KEY_READ);
    if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name))
        return "(none)";
    return reg.ReadString(name);
}

// The categories manager refusing every class.
class RefusingCategories final : public platform::ComObject<ICatRegister> {
public:
    // Every method refuses, so the tests do not depend on which of them the registration calls.
    HRESULT RegisterCategories(ULONG, CATEGORYINFO[]) override { return E_ACCESSDENIED; }
    HRESULT UnRegisterCategories(ULONG, CATID[]) override { return E_ACCESSDENIED; }
    HRESULT RegisterClassImplCategories(REFCLSID, ULONG, CATID[]) override { return E_ACCESSDENIED; }
    HRESULT UnRegisterClassImplCategories(REFCLSID, ULONG, CATID[]) override { return E_ACCESSDENIED; }
    HRESULT RegisterClassReqCategories(REFCLSID, ULONG, CATID[]) override { return E_ACCESSDENIED; }
    HRESULT UnRegisterClassReqCategories(REFCLSID, ULONG, CATID[]) override { return E_ACCESSDENIED; }
};

// Detach hands the only reference to the caller, who has to release it.
HRESULT Refusing(ICatRegister** out) {
    *out = platform::MakeComObject<RefusingCategories>().Detach();
    // Getting the manager succeeds, so the failure under test comes from the registration call and
    // not from creating the manager.
    return S_OK;
}

class KorvelPlcRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        layer.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
    }
    // Text and caption are joined with a bar, so an expected string that ends in "|" means an
    // empty caption.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& b : layer.Boxes())
            texts.push_back(b.text + "|" + b.caption);
        return texts;
    }
    platform::HeadlessWindowLayer layer;
};

} // namespace

TEST_F(KorvelPlcRegistration, RegistersClassProgIdCategoryDescriptionAndTypeLibraryAndRemovesThem) {
    // This test goes through the entry points of the built library, so the module path it
    // registers is its own. The failure test calls the functions directly, because only there can
    // a refusing manager be passed in.
    ASSERT_EQ(platform::CallDllRegisterServer(KORVEL_PLC_MODULE), S_OK);
    EXPECT_EQ(Value(kClass + "\\InprocServer32"), KORVEL_PLC_MODULE);
    EXPECT_EQ(Value(kClass + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(Value(kClass + "\\ProgID"), "KorvelPlc.CoClassKorvelPlc");
    EXPECT_EQ(Value("KorvelPlc.CoClassKorvelPlc\\CLSID"), platform::GuidToString(CLSID_CoClassKorvelPlc));
    EXPECT_EQ(Value("KorvelPlc.CoClassKorvelPlc", "Description"), "Korvel PLC plugin");
    EXPECT_TRUE(KeyExists(kCategory));
    EXPECT_TRUE(KeyExists(kTypeLib));
    EXPECT_TRUE(layer.Boxes().empty());
    // These values are read from the version resource of the module, not from the registry.
    EXPECT_EQ(platform::GetFileVersionValue(KORVEL_PLC_MODULE, "FileVersion"), "1.0.1.0");
    EXPECT_EQ(platform::GetFileVersionValue(KORVEL_PLC_MODULE, "ProductVersion"), "4.5.10.0");
    EXPECT_EQ(platform::GetFileVersionValue(KORVEL_PLC_MODULE, "FileDescription"), "Korvel PLC plugin");

    ASSERT_EQ(platform::CallDllUnregisterServer(KORVEL_PLC_MODULE), S_OK);
    for (const std::string& key : {kClass, kCategory, std::string("KorvelPlc.CoClassKorvelPlc"), kTypeLib})
        EXPECT_FALSE(KeyExists(key)) << key;
    EXPECT_TRUE(layer.Boxes().empty());
}

TEST_F(KorvelPlcRegistration, AFailingCategoryRegistrationShowsItsBoxAndWritesNoDescription) {
    // The refusal is returned to the caller as well as shown, and what was registered before it is
    // not rolled back.
    EXPECT_EQ(RegisterKorvelPlc(KORVEL_PLC_MODULE, &Refusing), E_ACCESSDENIED);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Chyba COM pri registraci do kategorie 'Korvel Band'|"}));
    EXPECT_EQ(layer.Boxes().at(0).type, static_cast<UINT>(MB_OK));
    EXPECT_TRUE(KeyExists(kClass)) << "the class itself was registered";
    EXPECT_FALSE(KeyExists(kCategory));
    // The description is written after the category, so it is missing when the category step
    // fails.
    EXPECT_EQ(Value("KorvelPlc.CoClassKorvelPlc", "Description"), "(none)");

    // Removing it tells of the category and goes on.
    layer.ClearBoxes();
    // Unlike registration, removal returns S_OK despite the refusal. Stopping there would leave
    // the class and type library keys behind.
    EXPECT_EQ(UnregisterKorvelPlc(&Refusing), S_OK);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Chyba COM pri odregistraci z kategorie 'Korvel Band'|"}));
    EXPECT_FALSE(KeyExists(kClass));
    EXPECT_FALSE(KeyExists(kTypeLib));
}
