// The environment's self-registration and the registry helpers, against the test's own registry: the keys
// written and removed, the in-process rule, a damaged machine hive, and the helpers alone.
#include "automation/COMRegistration.h"
#include "automation/KorvelComServer.h"
#include "automation/KorvelTypeLib.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Guid.h"
#include "platform/com/TypeInfo.h"
#include "platform/win/Registry.h"
#include "platform/win/UserFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Keys = std::map<std::string, std::string>;

const std::string kProgram = "/opt/korvel/bin/korvel";
const std::string kApp = "CLSID\\" + platform::GuidToString(CLSID_KorvelApp);
const std::string kFree = "CLSID\\" + platform::GuidToString(CLSID_KorvelFreeCompileServices);
const std::string kComm = "CLSID\\" + platform::GuidToString(CLSID_KorvelPlcCommunicationServices);
const std::string kLib = "TypeLib\\" + platform::GuidToString(LIBID_Korvel);
const std::string kViProgId = "Pavlit.KorvelApplication";
const std::string kProgId = "Pavlit.KorvelApplication.1";

// Every key under path with its values, "key|name" = value ("key|" the default value).
void Dump(const std::string& path, Keys& out) {
    platform::Registry reg(HKEY_CLASSES_ROOT, KEY_READ);
    if (!reg.OpenKeyReadOnly(path))
        return;
    out[path + "|"] = reg.ReadString("");
    for (const std::string& v : reg.GetValueNames())
        out[path + "|" + v] = reg.ReadString(v);
    for (const std::string& k : reg.GetKeyNames())
        Dump(path + "\\" + k, out);
}

// Everything the server's registration can write.
Keys Written() {
    Keys out;
    for (const std::string& k : {kApp, kFree, kComm, kLib, kViProgId, kProgId,
                                 "Interface\\" + platform::GuidToString(IID_IKorvelAutomation)})
        Dump(k, out);
    return out;
}

std::string HiveText() {
    std::ifstream in(platform::RegistryHivePath(HKEY_LOCAL_MACHINE), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ComServerRegistration : public ::testing::Test {
protected:
    void SetUp() override { AnnounceKorvelTypeLib(kProgram); }
    void TearDown() override { UnregisterComServer(); }
};

TEST_F(ComServerRegistration, ProgramPathWritesTheServerKeys) {
    ASSERT_EQ(RegisterComServer(kProgram), S_OK);
    const Keys keys = Written();
    const Keys expected = {
        {kApp + "|", "Korvel application"},
        {kApp + "\\LocalServer32|", kProgram},
        {kApp + "\\ProgID|", kProgId},
        {kApp + "\\VersionIndependentProgID|", kViProgId},
        {kViProgId + "|", "Korvel application"},
        {kViProgId + "\\CLSID|", platform::GuidToString(CLSID_KorvelApp)},
        {kViProgId + "\\CurVer|", kProgId},
        {kProgId + "|", "Korvel application"},
        {kProgId + "\\CLSID|", platform::GuidToString(CLSID_KorvelApp)},
        {kFree + "|", "Korvel IDE MTA services"},
        {kFree + "\\LocalServer32|", kProgram},
        {kComm + "|", "Korvel PLC communication services"},
        {kComm + "\\LocalServer32|", kProgram},
        {kLib + "\\1.0|", "Korvel application"},
        {kLib + "\\1.0\\409\\win32|", kProgram},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(keys.count(key) ? keys.at(key) : "<missing>", value) << key;
    for (const std::string& k : {kApp, kFree, kComm})
        EXPECT_EQ(keys.count(k + "\\LocalServer32|ThreadingModel"), 0u) << k;

    // Stored as a string with its terminating zero, in the machine hive's classes.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, (kApp + "\\LocalServer32").c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueEx(key, "", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, kProgram.size() + 1);
    EXPECT_NE(HiveText().find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\" + kApp + "\\LocalServer32]"),
              std::string::npos);

    ASSERT_EQ(RegisterComServer(kProgram), S_OK);
    EXPECT_EQ(Written(), keys) << "a second registration changes nothing";
}

TEST_F(ComServerRegistration, LibraryPathRegistersTheLoadedModuleInProcess) {
    const std::string loaded = platform::ModulePathOf(reinterpret_cast<const void*>(&CoCreateInstance));
    ASSERT_FALSE(loaded.empty());
    struct Case {
        std::string path, server;
    };
    for (const Case& c : {Case{loaded, loaded}, Case{"/nowhere/libnotloaded.so", platform::GetProgramFile()}}) {
        AnnounceKorvelTypeLib(c.path);
        ASSERT_EQ(RegisterComServer(c.path), S_OK) << c.path;
        const Keys keys = Written();
        for (const std::string& k : {kApp, kFree, kComm}) {
            EXPECT_EQ(keys.count(k + "\\LocalServer32|"), 0u) << k;
            EXPECT_EQ(keys.count(k + "\\InprocServer32|") ? keys.at(k + "\\InprocServer32|") : "", c.server) << k;
        }
        EXPECT_EQ(keys.count(kApp + "\\InprocServer32|ThreadingModel"), 0u);
        EXPECT_EQ(keys.at(kFree + "\\InprocServer32|ThreadingModel"), "Both");
        EXPECT_EQ(keys.at(kComm + "\\InprocServer32|ThreadingModel"), "Both");
        ASSERT_EQ(UnregisterComServer(), S_OK);
    }
}

TEST_F(ComServerRegistration, ModuleWithoutTheLibraryRegistersNoClass) {
    EXPECT_EQ(RegisterComServer("/opt/other/bin/carries-none"), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(Written(), Keys{});
}

TEST_F(ComServerRegistration, UnregistrationRemovesEveryKeyAndLeavesATakenOverProgId) {
    ASSERT_EQ(RegisterComServer(kProgram), S_OK);
    ASSERT_EQ(UnregisterComServer(), S_OK);
    EXPECT_EQ(Written(), Keys{});
    EXPECT_EQ(UnregisterComServer(), S_OK) << "again, with the keys already gone";

    // Another class took the version-independent name over: it stays, the versioned one goes.
    ASSERT_EQ(RegisterComServer(kProgram), S_OK);
    const std::string other = platform::GuidToString(CLSID_KorvelAutomationServices);
    ASSERT_TRUE(SetClassesKeyValue(kViProgId, "CLSID", other.c_str()));
    ASSERT_EQ(UnregisterComServer(), S_OK);
    Keys left = Written();
    EXPECT_EQ(left.at(kViProgId + "\\CLSID|"), other);
    left.erase(kViProgId + "|");
    left.erase(kViProgId + "\\CLSID|");
    left.erase(kViProgId + "\\CurVer|");
    EXPECT_EQ(left, Keys{});
    EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, kViProgId), ERROR_SUCCESS);
}

TEST_F(ComServerRegistration, DamagedMachineHiveFailsAndIsKept) {
    const std::string hive = platform::RegistryHivePath(HKEY_LOCAL_MACHINE);
    const std::string garbage = "not a hive\r\n";
    auto damage = [&] {
        std::ofstream(hive, std::ios::binary | std::ios::trunc) << garbage;
    };
    auto asideHoldsTheDamage = [&] {
        std::ifstream in(hive + ".damaged", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        const bool kept = s.str() == garbage && !fs::exists(hive);
        fs::remove(hive + ".damaged");
        return kept;
    };

    ASSERT_EQ(RegisterComServer(kProgram), S_OK);
    damage();
    EXPECT_TRUE(FAILED(UnregisterComServer()));
    EXPECT_TRUE(asideHoldsTheDamage()) << "put aside as it was, nothing written in its place";

    damage();
    EXPECT_TRUE(FAILED(RegisterComServer(kProgram)));
    EXPECT_TRUE(asideHoldsTheDamage());

    // A hive that cannot be read at all refuses every change and stays as it is.
    fs::create_directory(hive);
    EXPECT_TRUE(FAILED(RegisterComServer(kProgram)));
    EXPECT_TRUE(FAILED(UnregisterComServer()));
    EXPECT_TRUE(fs::is_directory(hive) && fs::is_empty(hive));
    fs::remove(hive);
}

TEST(AutomationServerRegistration, TheClassAndBothProgIdsComeAndGo) {
    const std::string cls = "CLSID\\" + platform::GuidToString(CLSID_KorvelAutomationServices);
    const std::string clsid = platform::GuidToString(CLSID_KorvelAutomationServices);
    ASSERT_EQ(RegisterAutomationServer(kProgram), S_OK);
    Keys keys;
    for (const std::string& k : {cls, std::string("Pavlit.KorvelAutomation"), std::string("Pavlit.KorvelAutomation.1")})
        Dump(k, keys);
    const Keys expected = {
        {cls + "|", "Korvel automation"},
        {cls + "\\LocalServer32|", kProgram},
        {cls + "\\ProgID|", "Pavlit.KorvelAutomation.1"},
        {cls + "\\VersionIndependentProgID|", "Pavlit.KorvelAutomation"},
        {"Pavlit.KorvelAutomation|", "Korvel automation"},
        {"Pavlit.KorvelAutomation\\CLSID|", clsid},
        {"Pavlit.KorvelAutomation\\CurVer|", "Pavlit.KorvelAutomation.1"},
        {"Pavlit.KorvelAutomation.1|", "Korvel automation"},
        {"Pavlit.KorvelAutomation.1\\CLSID|", clsid},
    };
    EXPECT_EQ(keys, expected);

    EXPECT_EQ(UnregisterAutomationServer(), S_OK);
    Keys left;
    for (const std::string& k : {cls, std::string("Pavlit.KorvelAutomation"), std::string("Pavlit.KorvelAutomation.1")})
        Dump(k, left);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(UnregisterAutomationServer(), S_OK) << "what is already gone counts as removed";
}

TEST(ComRegistryHelpers, SetClassesKeyValue) {
    struct Case {
        const char* subkey;
        const char* value;
        std::string key, defaultValue;
    };
    const Case cases[] = {
        {nullptr, nullptr, "Helper.Key", ""},
        {"Sub", nullptr, "Helper.Key\\Sub", ""},
        {nullptr, "text", "Helper.Key", "text"},
        {"Sub", "text", "Helper.Key\\Sub", "text"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetClassesKeyValue("Helper.Key", c.subkey, c.value)) << c.key;
        Keys keys;
        Dump(c.key, keys);
        EXPECT_EQ(keys.count(c.key + "|") ? keys.at(c.key + "|") : "<missing>", c.defaultValue) << c.key;
        ASSERT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, "Helper.Key"), ERROR_SUCCESS);
    }
}

TEST(ComRegistryHelpers, SetClassesNamedValueNeedsTheKey) {
    EXPECT_FALSE(SetClassesNamedValue("Helper.Missing", "ThreadingModel", "Both"));
    Keys keys;
    Dump("Helper.Missing", keys);
    EXPECT_EQ(keys, Keys{}) << "not created";
    ASSERT_TRUE(SetClassesKeyValue("Helper.Named", nullptr, nullptr));
    EXPECT_TRUE(SetClassesNamedValue("Helper.Named", "ThreadingModel", "Both"));
    Dump("Helper.Named", keys);
    EXPECT_EQ(keys.at("Helper.Named|ThreadingModel"), "Both");
    EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, "Helper.Named"), ERROR_SUCCESS);
}

TEST(ComRegistryHelpers, DeleteKeyTree) {
    for (const char* k : {"Helper.Tree\\a\\b\\c", "Helper.Tree\\a\\b2", "Helper.Tree\\a2", "Helper.Sibling"})
        ASSERT_TRUE(SetClassesKeyValue(k, nullptr, "v"));
    ASSERT_TRUE(SetClassesNamedValue("Helper.Tree\\a\\b", "name", "value"));
    EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, "Helper.Tree"), ERROR_SUCCESS);
    Keys keys;
    Dump("Helper.Tree", keys);
    EXPECT_EQ(keys, Keys{});
    Dump("Helper.Sibling", keys);
    EXPECT_EQ(keys.at("Helper.Sibling|"), "v") << "a sibling stays";
    EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, "Helper.Tree"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, "Helper.Sibling"), ERROR_SUCCESS);
}

TEST(ComRegistryHelpers, UnregisterComClassWithASubkeyRemovesOnlyIt) {
    const CLSID clsid = CLSID_KorvelAutomationServices;
    ASSERT_EQ(RegisterComClass(kProgram, clsid, "Helper class", "", "", ""), S_OK);
    const std::string key = "CLSID\\" + platform::GuidToString(clsid);
    EXPECT_EQ(UnregisterComClass(clsid, "", "", "LocalServer32"), S_OK);
    Keys keys;
    Dump(key, keys);
    EXPECT_EQ(keys, (Keys{{key + "|", "Helper class"}}));
    EXPECT_EQ(UnregisterComClass(clsid, "", "", "LocalServer32"), S_OK) << "a missing subkey counts as removed";
    EXPECT_EQ(UnregisterComClass(clsid, "", ""), S_OK);
    keys.clear();
    Dump(key, keys);
    EXPECT_EQ(keys, Keys{});
}

TEST(ComRegistryHelpers, ClassIdToText) {
    const CLSID id{0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    char text[CLSID_STRING_SIZE];
    ClassIdToText(id, text, sizeof text);
    EXPECT_STREQ(text, "{0123ABCD-4567-89EF-0123-456789ABCDEF}");
    char shortBuffer[CLSID_STRING_SIZE - 1];
    EXPECT_DEATH(ClassIdToText(id, shortBuffer, sizeof shortBuffer),
                 "length >= CLSID_STRING_SIZE, file COMRegistration\\\\Registry, line");
}

} // namespace
