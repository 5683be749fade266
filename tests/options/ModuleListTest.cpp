// The program modules list: a class's module as the classes root names it, its version values, and the
// fallbacks of its description and version.
#include "options/KvModuleList.h"

#include "platform/com/Guid.h"
#include "platform/win/Files.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Every registry path in this fixture is built from this id, so the keys that RegisterClass writes
// are exactly the ones TearDown deletes.
constexpr CLSID kClass = platform::MakeGuid("0F3D2A55-7C1B-4D9E-9A40-2B6C1E5D8A11");

class ModuleList : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, which is why the pattern is a writable string and is
        // copied to dir only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-modules-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        platform::Registry registry(HKEY_CLASSES_ROOT);
        registry.DeleteKey("\\CLSID\\" + platform::GuidToString(kClass));
        registry.DeleteKey("\\Korvel.ModuleTest.1");
        std::filesystem::remove_all(dir);
    }
    // The file holds a single byte and so carries no version data of its own; whatever version a
    // test finds must come from RegisterFileVersion.
    std::string File(const char* name) {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }
    // A second call overwrites the server path under the same class, so a test can point the class
    // at another file. A null progId skips the ProgID part and leaves a ProgID written earlier in
    // place. A failed ASSERT here leaves only this helper, not the calling test.
    static void RegisterClass(const std::string& server, const char* progId) {
        platform::Registry registry(HKEY_CLASSES_ROOT);
        const std::string key = "\\CLSID\\" + platform::GuidToString(kClass);
        ASSERT_TRUE(registry.OpenKey(key + "\\InprocServer32", true));
        registry.WriteString("", server);
        if (progId) {
            ASSERT_TRUE(registry.OpenKey(key + "\\ProgID", true));
            registry.WriteString("", progId);
            // The description is stored under the ProgID's own key, so a reader gets it only by
            // following the class to its ProgID.
            ASSERT_TRUE(registry.OpenKey(std::string("\\") + progId, true));
            registry.WriteString("Description", "Module test class");
        }
    }
    std::string dir;
};

TEST_F(ModuleList, AClassModuleTakesItsVersionsAndFallsBackForWhatItLacks) {
    EXPECT_FALSE(GetClassModuleInfo("InprocServer32", kClass));
    const std::string plain = File("plain.so");
    RegisterClass(plain, nullptr);
    // No version values at all: left out.
    EXPECT_FALSE(GetClassModuleInfo("InprocServer32", kClass));
    EXPECT_FALSE(GetModuleFileInfo(plain));

    const std::string versioned = File("versioned.so");
    platform::RegisterFileVersion(versioned, "ProductVersion", "2.1.0.0");
    RegisterClass(versioned, nullptr);
    auto info = GetClassModuleInfo("InprocServer32", kClass);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->FileVersion, "?");
    EXPECT_EQ(info->ProductVersion, "2.1.0.0");
    // Neither the file nor a ProgID offers a description yet, so the name of the server key that
    // was asked for stands in.
    EXPECT_EQ(info->Description, "InprocServer32");
    EXPECT_EQ(info->Kind, 2);
    EXPECT_EQ(info->FileName, versioned);
    // Found by file name, a missing file version stays empty.
    EXPECT_EQ(GetModuleFileInfo(versioned)->FileVersion, "");

    // Descriptions are tried in the order file, ProgID, key name. The ProgID stays registered
    // below, so "Its own text" shows that the file's description wins over it.
    RegisterClass(versioned, "Korvel.ModuleTest.1");
    EXPECT_EQ(GetClassModuleInfo("InprocServer32", kClass)->Description, "Module test class");
    platform::RegisterFileVersion(versioned, "FileDescription", "Its own text");
    platform::RegisterFileVersion(versioned, "FileVersion", "2.1.0.7");
    info = GetClassModuleInfo("InprocServer32", kClass);
    EXPECT_EQ(info->Description, "Its own text");
    EXPECT_EQ(info->FileVersion, "2.1.0.7");
}

TEST_F(ModuleList, CopyGivesOneLineOfFiveFieldsPerEntry) {
    TKvModuleInfoCollection list(2);
    list[0] = {"Loaded one", "1.0.1.0", "4.5.10.0", "/p/a.so", 0, ""};
    list[1] = {"Ejected", "?", "", "/p/b.so", 1, "not trusted"};
    EXPECT_EQ(ModuleListClipboardText(list), "Loaded one|1.0.1.0|0|/p/a.so|\nEjected|?|1|/p/b.so|not trusted\n");
}

} // namespace
