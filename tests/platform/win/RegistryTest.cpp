/*
 * These tests run the registry calls, and the Registry class on top of them, against hives stored
 * as text files. The fixture points KORVEL_REGISTRY_DIR at a temporary folder, so tests start
 * without keys and can inspect or damage user.reg and machine.reg directly. Handles from the plain
 * calls have to be closed by the test, while a Registry object keeps track of its current key
 * itself. A helper process is used where the data must be seen from outside or written from two
 * sides at once.
 */
#include "Helper.h"
#include "platform/win/Registry.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using wintest::ReadFile;
using wintest::RunHelper;
using wintest::TempDir;
using wintest::WriteFile;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    // This has to stay above the environment setting, whose initializer reads its path. Members
    // are destroyed in reverse order, so the folder also outlives the setting.
    TempDir dir;
    ScopedEnv registry{"KORVEL_REGISTRY_DIR", dir.path().c_str()};

    // Opens the key if it exists and creates it otherwise, with full access. The caller owns the
    // handle and has to close it; after a failure, which is recorded here, the result stays null.
    HKEY Create(HKEY root, const char* sub) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyEx(root, sub, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k,
                                 nullptr),
                  ERROR_SUCCESS);
        return k;
    }
    // The size includes the terminating zero, which is part of the data of a REG_SZ value. The
    // status is returned unchecked because some tests expect a refusal. A null name sets the key's
    // default value.
    static LONG SetString(HKEY k, const char* name, const std::string& v) {
        return RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                             static_cast<DWORD>(v.size() + 1));
    }
};

} // namespace

TEST_F(RegistryTest, OpeningAMissingKeyFailsAndCreatingIsSeparate) {
    HKEY k = nullptr;
    // The leading backslash is accepted and makes no difference: the same key is later opened
    // without it.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "\\Software\\Vask\\Korvel\\1.0", 0, KEY_READ, &k),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k, nullptr);
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "\\Software\\Vask\\Korvel\\1.0", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &k, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(k);
    // Only the letter case differs from the first call, so the existing key has to be found
    // instead of a second one being made beside it.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "software\\VASK\\korvel\\1.0", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &k, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Vask\\Korvel\\1.0", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k);
}

TEST_F(RegistryTest, ValuesOfEachTypeReadBack) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Vask");
    ASSERT_EQ(SetString(k, "Projects", "/home/u/Korvel Projects"), ERROR_SUCCESS);
    DWORD lang = 1029;
    ASSERT_EQ(RegSetValueEx(k, "Language", 0, REG_DWORD, reinterpret_cast<BYTE*>(&lang), 4), ERROR_SUCCESS);
    BYTE blob[] = {0, 1, 2, 0xff};
    ASSERT_EQ(RegSetValueEx(k, "Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    ASSERT_EQ(SetString(k, nullptr, "default"), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // A null buffer asks for the size alone. The path has 23 characters, and the terminating zero
    // makes it 24. The name is matched without regard to case.
    ASSERT_EQ(RegQueryValueEx(k, "PROJECTS", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 24u);
    char small[4];
    DWORD smallSize = sizeof small;
    // A buffer that is too small is an error, but the size is still raised from 4 to the 24 bytes
    // needed, so that a caller can allocate and ask again.
    EXPECT_EQ(RegQueryValueEx(k, "Projects", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &smallSize),
              ERROR_MORE_DATA);
    EXPECT_EQ(smallSize, 24u);
    char text[64];
    DWORD textSize = sizeof text;
    ASSERT_EQ(RegQueryValueEx(k, "Projects", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &textSize),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "/home/u/Korvel Projects");

    DWORD got = 0, gotSize = 4;
    ASSERT_EQ(RegQueryValueEx(k, "Language", nullptr, &type, reinterpret_cast<BYTE*>(&got), &gotSize),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(got, 1029u);
    BYTE back[8];
    DWORD backSize = sizeof back;
    ASSERT_EQ(RegQueryValueEx(k, "Blob", nullptr, &type, back, &backSize), ERROR_SUCCESS);
    EXPECT_EQ(backSize, 4u);
    EXPECT_EQ(back[3], 0xff);
    // The size is both input and output. The previous query left the length of its data here, so
    // the full capacity has to be set again.
    textSize = sizeof text;
    // An empty name reads the value that was set with a null name; both mean the key's default
    // value.
    ASSERT_EQ(RegQueryValueEx(k, "", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &textSize), ERROR_SUCCESS);
    EXPECT_STREQ(text, "default");
    // With every output left null, the query is a plain test for existence.
    EXPECT_EQ(RegQueryValueEx(k, "Missing", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
}

TEST_F(RegistryTest, EnumerationDeletionOfValuesAndTrees) {
    HKEY k = Create(HKEY_CURRENT_USER, "Root");
    // Each path is relative to the open key, and "Alpha\\Deep" creates both levels in one call.
    for (const char* sub : {"beta", "Alpha\\Deep", "Gamma"})
        RegCloseKey(Create(k, sub));
    SetString(k, "z", "1");
    SetString(k, "a", "2");

    std::vector<std::string> keys;
    char name[16];
    for (DWORD i = 0;; ++i) {
        // The call replaces the capacity with the length of the name, without its terminator, so
        // it has to be reset on each turn or a short name would shrink the room for the next.
        DWORD len = sizeof name;
        LONG r = RegEnumKeyEx(k, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        keys.emplace_back(name, len);
    }
    // Subkeys come sorted without regard to case, whatever order they were created in. A plain
    // byte comparison would put "Gamma" before "beta".
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
    DWORD len = sizeof name;
    ASSERT_EQ(RegEnumValue(k, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "z"); // values keep the order they were set in
    // A capacity of 1 has room for the terminator only, while the name "a" needs 2.
    len = 1;
    EXPECT_EQ(RegEnumValue(k, 1, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    EXPECT_EQ(RegDeleteKey(k, "Alpha"), ERROR_ACCESS_DENIED); // still has a subkey
    EXPECT_EQ(RegDeleteKey(k, "Gamma"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(k, "Gamma"), ERROR_FILE_NOT_FOUND);
    // Unlike RegDeleteKey, this takes the subkeys along, so "Deep" goes with its parent.
    EXPECT_EQ(RegDeleteTree(k, "ALPHA"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(k, "Z"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(k, "z"), ERROR_FILE_NOT_FOUND);
    // The counters start at a wrong number so that a call that leaves them unset is noticed. Of
    // the three subkeys only "beta" is left, and of the two values only "a".
    DWORD subKeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 1u);
    EXPECT_EQ(values, 1u);
    EXPECT_EQ(RegDeleteTree(k, nullptr), ERROR_SUCCESS); // empties the key, keeps it
    ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys + values, 0u);
    RegCloseKey(k);
}

TEST_F(RegistryTest, StaleForgedAndReadOnlyHandlesAreRefused) {
    HKEY k = Create(HKEY_CURRENT_USER, "Stale");
    HKEY other = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Stale", 0, KEY_READ, &other), ERROR_SUCCESS);
    // The right to write comes from the access asked for when the handle was opened. The same key
    // is writable through k.
    EXPECT_EQ(SetString(other, "x", "1"), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Stale"), ERROR_SUCCESS);
    // A handle to a deleted key differs from an invalid one: it reports ERROR_KEY_DELETED and can
    // still be closed once. Only after that does it become ERROR_INVALID_HANDLE.
    EXPECT_EQ(SetString(k, "x", "1"), ERROR_KEY_DELETED); // the key went while the handle was open
    EXPECT_EQ(RegQueryValueEx(other, "x", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetString(k, "x", "1"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueEx(reinterpret_cast<HKEY>(std::uintptr_t{12345}), "x", nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    // An empty name would mean the root key itself, which must not be deleted.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
    RegCloseKey(other);
}

TEST_F(RegistryTest, ClassesRootIsTheMachineHivesClasses) {
    HKEY k = Create(HKEY_CLASSES_ROOT, "CLSID\\{1234}\\LocalServer32");
    SetString(k, nullptr, "/opt/korvel/bin/korvel");
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{1234}\\LocalServer32", 0, KEY_READ, &k),
              ERROR_SUCCESS);
    RegCloseKey(k);
    // The file is read without any flush or shutdown, so the change has to be on disk by now. The
    // header shows the key under its machine path, not under the classes root through which it was
    // created.
    std::string machine = ReadFile(dir.file("machine.reg"));
    EXPECT_NE(machine.find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{1234}\\LocalServer32]"),
              std::string::npos);
    EXPECT_EQ(platform::RegistryHivePath(HKEY_CLASSES_ROOT), dir.file("machine.reg"));
    EXPECT_EQ(platform::RegistryHivePath(HKEY_CURRENT_USER), dir.file("user.reg"));
}

TEST_F(RegistryTest, HivesAreTextFilesWithTheirPermissions) {
    // Creating a key is enough to bring its hive file into being; no value is needed.
    RegCloseKey(Create(HKEY_CURRENT_USER, "U"));
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "M"));
    struct stat st;
    ASSERT_EQ(::stat(dir.file("user.reg").c_str(), &st), 0);
    // The mask drops the file type bits. The user's hive is for its owner alone, while the machine
    // hive may be read by everyone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.file("machine.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(ReadFile(dir.file("user.reg")).rfind("REGEDIT4\r\n", 0), 0u);
}

TEST_F(RegistryTest, ValuesSurviveARestartAndAConcurrentWriter) {
    // The helper writes to the same key while the loop below runs. Both processes change one file,
    // so a writer that saved an old copy of the hive would lose the other's values.
    auto child = wintest::StartHelper({"write", "Software\\Shared", "child", "60"});
    ASSERT_TRUE(child);
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Shared");
    for (DWORD i = 0; i < 60; ++i) {
        std::string name = "parent" + std::to_string(i);
        ASSERT_EQ(RegSetValueEx(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4), ERROR_SUCCESS);
    }
    // The dump may only be taken once the helper has finished; otherwise some of its values could
    // still be missing.
    ASSERT_TRUE(child->Wait(20000));
    ASSERT_EQ(child->ExitCode(), 0u);
    RegCloseKey(k);

    // A new process reads from the file alone.
    DWORD code = 1;
    std::string dump = RunHelper({"dump", "\\Software\\Shared"}, &code);
    ASSERT_EQ(code, 0u) << dump;
    for (int i = 0; i < 60; ++i) {
        // The line end is part of the search text so that the whole number has to match:
        // "parent1=1" alone would also be found in "parent1=10".
        EXPECT_NE(dump.find("parent" + std::to_string(i) + "=" + std::to_string(i) + "\n"), std::string::npos) << i;
        EXPECT_NE(dump.find("child" + std::to_string(i) + "=" + std::to_string(i) + "\n"), std::string::npos) << i;
    }
    // And this process sees the other's writes too.
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Shared"));
    // This adds up to 60 values from each process. The object was given no root key and looks
    // under HKEY_CURRENT_USER, where the values were written.
    EXPECT_EQ(reg.GetValueNames().size(), 120u);
    EXPECT_EQ(reg.ReadInteger("child59"), 59);
}

TEST_F(RegistryTest, ADamagedHiveGivesAnErrorAndIsKeptAside) {
    const std::string damaged = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\"Projects\"=\"/p\r\nbroken\r\n";
    WriteFile(dir.file("user.reg"), damaged);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k), ERROR_REGISTRY_CORRUPT);
    std::string report = platform::RegistryDamageReport();
    EXPECT_NE(report.find(dir.file("user.reg")), std::string::npos) << report;
    EXPECT_NE(report.find("line 4"), std::string::npos) << report;
    EXPECT_EQ(ReadFile(dir.file("user.reg.damaged")), damaged);

    // Work goes on with a fresh hive; the damaged file is never touched again.
    k = Create(HKEY_CURRENT_USER, "Software");
    EXPECT_EQ(SetString(k, "Projects", "/q"), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(ReadFile(dir.file("user.reg.damaged")), damaged);

    // A second damage finds the first one's name taken.
    WriteFile(dir.file("user.reg"), "nonsense");
    // This process wrote a good hive itself a moment ago, so the open has to notice that the file
    // has since changed. The new damaged file then gets a numbered name and the first one stays as
    // it was.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(ReadFile(dir.file("user.reg.damaged")), damaged);
    EXPECT_EQ(ReadFile(dir.file("user.reg.damaged.1")), "nonsense");
}

TEST_F(RegistryTest, RegistryObjectOpensReadsAndWrites) {
    platform::Registry reg(HKEY_CURRENT_USER);
    // The second argument says whether a missing key may be created.
    EXPECT_FALSE(reg.OpenKey("\\Software\\Vask\\Korvel\\1.0", false));
    EXPECT_EQ(reg.LastError(), ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vask\\Korvel\\1.0", true));
    reg.WriteString("ComPort", "COM3");
    reg.WriteInteger("Language", 1033);
    reg.WriteBool("visiblei", true);
    int blob[2] = {7, -7};
    reg.WriteBinaryData("Layout", blob, sizeof blob);
    ASSERT_TRUE(reg.OpenKey("IdePreferences", true)); // relative to the current key
    EXPECT_EQ(reg.CurrentPath(), "Software\\Vask\\Korvel\\1.0\\IdePreferences");
    reg.WriteInteger("dockinspect", 2);
    // A leading backslash starts again from the root key, which is the way back out of
    // "IdePreferences".
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vask\\Korvel\\1.0", false));

    EXPECT_EQ(reg.ReadString("COMPORT"), "COM3");
    EXPECT_EQ(reg.ReadInteger("Language"), 1033);
    EXPECT_TRUE(reg.ReadBool("visiblei"));
    int back[2] = {};
    // The result is the number of bytes read, here two ints of 4 bytes each.
    EXPECT_EQ(reg.ReadBinaryData("Layout", back, sizeof back), 8);
    EXPECT_EQ(back[1], -7);
    EXPECT_EQ(reg.GetDataSize("Layout"), 8);
    EXPECT_EQ(reg.GetDataType("Language"), DWORD{REG_DWORD});
    // A missing string reads as empty, but a missing integer throws, since no number could stand
    // for "not there". A value of the wrong type throws in both directions.
    EXPECT_EQ(reg.ReadString("Missing"), "");
    EXPECT_THROW(reg.ReadInteger("Missing"), platform::ERegistryException);
    EXPECT_THROW(reg.ReadInteger("ComPort"), platform::ERegistryException);
    EXPECT_THROW(reg.ReadString("Language"), platform::ERegistryException);
    EXPECT_TRUE(reg.ValueExists("layout"));
    // Names come back in the order they were first written and in their original spelling,
    // although lookups ignore case.
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"ComPort", "Language", "visiblei", "Layout"}));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"IdePreferences"}));
    EXPECT_TRUE(reg.HasSubKeys());
    EXPECT_TRUE(reg.KeyExists("IdePreferences"));
    EXPECT_TRUE(reg.DeleteValue("Layout"));
    EXPECT_FALSE(reg.ValueExists("Layout"));

    platform::Registry reader(HKEY_CURRENT_USER);
    ASSERT_TRUE(reader.OpenKeyReadOnly("\\Software\\Vask\\Korvel\\1.0"));
    // The refusal shows up twice: as an exception, and as the code that LastError keeps
    // afterwards.
    EXPECT_THROW(reader.WriteString("ComPort", "COM4"), platform::ERegistryException);
    EXPECT_EQ(reader.LastError(), ERROR_ACCESS_DENIED);

    // The object's own current key lies inside the deleted tree. The checks that follow use paths
    // from the root, so they do not depend on it.
    EXPECT_TRUE(reg.DeleteKey("\\Software\\Vask")); // with everything below it
    EXPECT_FALSE(reg.KeyExists("\\Software\\Vask"));
    EXPECT_TRUE(reg.KeyExists("\\Software"));
}
