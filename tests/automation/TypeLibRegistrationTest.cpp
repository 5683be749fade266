// The program's type library registered into the test's own registry, loaded back through it, and
// removed again; the codes and texts of what is not registered.
#include "automation/KorvelTypeLibImage.h"
#include "platform/com/ComStandInTypeLibImage.h"
#include "platform/com/HResult.h"
#include "platform/com/TypeInfo.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using platform::ComPtr;

// SetUp ties the library image to this path and LoadTypeLibEx is later given the same one. It is
// also the value expected under win32, and its directory the one expected under HELPDIR.
const std::string kProgram = "/opt/korvel/bin/korvel.exe";
const std::string kLibKey = "TypeLib\\" + platform::GuidToString(LIBID_Korvel);

// Every key under path with its values, "key|name=value".
void Dump(const std::string& path, std::map<std::string, std::string>& out) {
    // Walks the tree depth first. A key that cannot be opened adds nothing, so a tree that is gone
    // leaves the map empty.
    platform::Registry reg(HKEY_CLASSES_ROOT, KEY_READ);
    if (!reg.OpenKeyReadOnly(path))
        return;
    for (const std::string& v : reg.GetValueNames())
        out[path + "|" + v] = reg.ReadString(v);
    // Written even when the default value is empty, so that each existing key leaves at least one
    // entry. A key left behind without values would still show up in a comparison.
    out[path + "|"] = reg.ReadString("");
    for (const std::string& k : reg.GetKeyNames())
        Dump(path + "\\" + k, out);
}

// Snapshot of the places the registration may write: the library's own key and one Interface key
// for each interface in the image. Tests compare whole snapshots, so an extra, changed or leftover
// entry is noticed too.
std::map<std::string, std::string> Keys() {
    std::map<std::string, std::string> out;
    Dump(kLibKey, out);
    for (int i = 0; i < KorvelTypeLibImage.interfaceCount; ++i)
        Dump("Interface\\" + platform::GuidToString(KorvelTypeLibImage.interfaces[i].iid), out);
    return out;
}

class TypeLibRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        platform::RegisterModuleTypeLib(kProgram, KorvelTypeLibImage, {&ComStandInTypeLibImage});
    }
    // Runs after each test so that the next one starts unregistered. The result is ignored because
    // a test may have removed the library itself.
    void TearDown() override { UnRegisterTypeLib(LIBID_Korvel, 1, 0, 0, SYS_WIN32); }
    std::u16string path_ = platform::Utf8ToUtf16(kProgram);
};

TEST_F(TypeLibRegistration, RegisterLoadAgainAndRemove) {
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadRegTypeLib(LIBID_Korvel, 1, 0, 0, lib.GetAddressOf()), TYPE_E_LIBNOTREGISTERED)
        << "not before registration";
    ASSERT_EQ(LoadTypeLibEx(path_.c_str(), REGKIND_REGISTER, lib.GetAddressOf()), S_OK);
    // The library counts its interfaces, enums, records and coclasses alike as type infos, so the
    // total is the sum of the four tables.
    EXPECT_EQ(lib->GetTypeInfoCount(), static_cast<UINT>(KorvelTypeLibImage.interfaceCount +
                                                         KorvelTypeLibImage.enumCount +
                                                         KorvelTypeLibImage.recordCount +
                                                         KorvelTypeLibImage.coclassCount));
    const auto keys = Keys();
    EXPECT_EQ(keys.at(kLibKey + "\\1.0|"), "Korvel application");
    // The locale key is written in hex: 409 is 4 * 256 + 9 = 1033, the locale asked for by number
    // further down.
    EXPECT_EQ(keys.at(kLibKey + "\\1.0\\409\\win32|"), kProgram);
    EXPECT_EQ(keys.at(kLibKey + "\\1.0\\FLAGS|"), "0");
    EXPECT_EQ(keys.at(kLibKey + "\\1.0\\HELPDIR|"), "/opt/korvel/bin");
    for (int i = 0; i < KorvelTypeLibImage.interfaceCount; ++i) {
        const platform::typelib::InterfaceInfo& itf = KorvelTypeLibImage.interfaces[i];
        const std::string key = "Interface\\" + platform::GuidToString(itf.iid);
        // Only dual and automation-compatible interfaces get keys from the library registration.
        // The others are passed over here, as at() would throw for a key that is not there.
        if (!(itf.flags & (platform::typelib::ifDual | platform::typelib::ifOleAutomation)))
            continue;
        EXPECT_EQ(keys.at(key + "|"), itf.name);
        EXPECT_EQ(keys.at(key + "\\TypeLib|"), platform::GuidToString(LIBID_Korvel));
        EXPECT_EQ(keys.at(key + "\\TypeLib|Version"), "1.0");
    }

    // The automation interface is there; custom ones have their proxies' keys, not the library's.
    EXPECT_EQ(keys.at("Interface\\" + platform::GuidToString(IID_IKorvelAutomation) + "|"), "IKorvelAutomation");
    EXPECT_EQ(keys.count("Interface\\" + platform::GuidToString(IID_ITarnApp) + "|"), 0u);

    // Again changes nothing.
    ASSERT_EQ(LoadTypeLibEx(path_.c_str(), REGKIND_REGISTER, lib.GetAddressOf()), S_OK);
    // Compares the full snapshots, so a second registration may neither add, drop nor alter a
    // value.
    EXPECT_EQ(Keys(), keys);

    // Registered: the neutral locale finds the library's 1033, and it is the image the program carries.
    ASSERT_EQ(LoadRegTypeLib(LIBID_Korvel, 1, 0, 0, lib.GetAddressOf()), S_OK);
    ComPtr<ITypeInfo> app;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(CLSID_KorvelApp, app.GetAddressOf()), S_OK);
    EXPECT_EQ(LoadRegTypeLib(LIBID_Korvel, 1, 0, 1033, lib.GetAddressOf()), S_OK);

    ASSERT_EQ(UnRegisterTypeLib(LIBID_Korvel, 1, 0, 0, SYS_WIN32), S_OK);
    // Covers the Interface keys as well as the library's own, so removal must clear both.
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(LoadRegTypeLib(LIBID_Korvel, 1, 0, 0, lib.GetAddressOf()), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(TypeLibRegistration, WhatIsNotRegisteredGivesItsCode) {
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLibEx(path_.c_str(), REGKIND_REGISTER, lib.GetAddressOf()), S_OK);
    struct Case {
        const char* what;
        GUID libid;
        WORD major, minor;
        LCID lcid;
    };
    // Each case changes one part of a request that would succeed, library 1.0 with locale 0. The
    // first uses an interface's id, which names no library; the last asks for 1029 while only 1033
    // is registered.
    const Case cases[] = {
        {"a library never registered", IID_ITarnApp, 1, 0, 0},
        {"a newer major version", LIBID_Korvel, 2, 0, 0},
        {"a newer minor version", LIBID_Korvel, 1, 1, 0},
        {"a locale not registered", LIBID_Korvel, 1, 0, 1029},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadRegTypeLib(c.libid, c.major, c.minor, c.lcid, lib.GetAddressOf()),
                  TYPE_E_LIBNOTREGISTERED)
            << c.what;
        // Before the first case lib holds the library loaded above, so this also proves that a
        // failed load does not leave the old pointer in place.
        EXPECT_FALSE(lib) << c.what;
    }
    EXPECT_EQ(platform::SystemErrorText(static_cast<DWORD>(TYPE_E_LIBNOTREGISTERED)), "Library not registered.");
    // Version 2.0 was never registered, so its removal is refused although 1.0 of the same library
    // is there.
    EXPECT_EQ(UnRegisterTypeLib(LIBID_Korvel, 2, 0, 0, SYS_WIN32), TYPE_E_LIBNOTREGISTERED);
    // A module that carries no library.
    const std::u16string other = u"/opt/korvel/bin/other.so";
    EXPECT_EQ(LoadTypeLibEx(other.c_str(), REGKIND_REGISTER, lib.GetAddressOf()), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(platform::SystemErrorText(static_cast<DWORD>(TYPE_E_CANTLOADLIBRARY)),
              "Error loading type library/DLL.");
}

} // namespace
