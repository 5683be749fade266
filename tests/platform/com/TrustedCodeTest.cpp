// The one rule for code the registry names: in-process libraries and local server programs alike.
#include "TestServerApi.h"

#include <gtest/gtest.h>

#include "platform/com/ClassObjects.h"
#include "platform/win/Files.h"
#include "platform/win/Registry.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using platform::ComPtr;
using platform::PathEntryStat;
namespace fs = std::filesystem;

namespace {

// The rule takes owners as plain uids, so this table needs neither real accounts nor privileges.
// kUser is the uid the chains are judged for; kOther only has to differ from it and from root's 0.
constexpr unsigned kUser = 1000, kOther = 1001;

// The rule over given owners and modes: file first, then its folders up to the root.
TEST(TrustedPathRule, OwnersAndModesOfEveryFolderAboveCount) {
    // Owner first, then the full st_mode. The file type bits belong in it, because the sticky bit
    // excuses a folder but not a regular file.
    const PathEntryStat file{kUser, S_IFREG | 0755}, ownFolder{kUser, S_IFDIR | 0755},
        rootFolder{0, S_IFDIR | 0755}, rootSticky{0, S_IFDIR | S_ISVTX | 0777};
    struct Case {
        const char* what;
        std::vector<PathEntryStat> chain;
        bool trusted;
    } cases[] = {
        {"own file in own folders under root's", {file, ownFolder, rootFolder}, true},
        {"root's file and folders", {{0, S_IFREG | 0755}, rootFolder}, true},
        {"own folder under a root-owned sticky folder", {file, ownFolder, rootSticky, rootFolder}, true},
        {"file directly in a root-owned sticky folder", {file, rootSticky, rootFolder}, true},
        {"file the group may write", {{kUser, S_IFREG | 0775}, ownFolder, rootFolder}, false},
        {"file others may write", {{kUser, S_IFREG | 0757}, ownFolder, rootFolder}, false},
        {"file of another user", {{kOther, S_IFREG | 0755}, ownFolder, rootFolder}, false},
        {"sticky bit on a file does not help", {{kUser, S_IFREG | S_ISVTX | 0777}, ownFolder, rootFolder}, false},
        {"folder above writable by others, no sticky bit", {file, ownFolder, {0, S_IFDIR | 0777}, rootFolder}, false},
        {"folder above writable by its group", {file, ownFolder, {kUser, S_IFDIR | 0775}, rootFolder}, false},
        {"folder above of another owner", {file, ownFolder, {kOther, S_IFDIR | 0755}, rootFolder}, false},
        {"sticky folder of another owner", {file, ownFolder, {kOther, S_IFDIR | S_ISVTX | 0777}, rootFolder}, false},
        {"own sticky folder others may write", {file, ownFolder, {kUser, S_IFDIR | S_ISVTX | 0777}, rootFolder}, false},
        {"root folder writable by others", {file, ownFolder, {0, S_IFDIR | 0777}}, false},
        {"nothing", {}, false},
    };
    // One mode can go either way: a folder of mode 1777 passes when uid 0 owns it, but not when
    // kOther or even kUser does, and 0777 without the sticky bit fails for root too. The empty
    // chain must give false, so that having looked at nothing never counts as trusted.
    for (const Case& c : cases)
        EXPECT_EQ(platform::IsTrustedPathChain(c.chain, kUser), c.trusted) << c.what;
}

// Members are public because the case lambdas reach them through a TrustedCodeFiles&; a test body
// is in a derived class, which may not use protected members through a reference to its base. The
// fixture cleans up files only: a test that registers classes must unregister them itself.
class TrustedCodeFiles : public ::testing::Test {
public:
    void SetUp() override {
        // Under the temporary folder, a root-owned sticky folder: it and the folders above it must pass.
        base_ = fs::temp_directory_path() / ("korvel-trust-" + std::to_string(::getpid()));
        fs::create_directories(base_);
        // Replaces the mode whatever the umask was. Under a umask of 002 the new folder would be
        // 0775, and a group-writable folder is refused, which would spoil every case built below
        // it.
        fs::permissions(base_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }
    // Also runs after a failed assertion or a skip. Links are removed as links, not followed.
    void TearDown() override { fs::remove_all(base_); }

    // A folder of this user, 0755, with a copy of the test library and a copy of a program.
    fs::path Folder(const fs::path& under, const std::string& name) {
        const fs::path dir = under / name;
        // Creates `under` as well if it is missing, but only the inner folder gets a fixed mode
        // below. `under` keeps what the umask gave it until the caller changes it.
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        // Code is copied so that each case can place it under folders of its own making. copy_file
        // takes over the source's mode too, so the program arrives executable.
        fs::copy_file(KORVEL_TEST_SERVER, dir / "libgreeter.so", fs::copy_options::overwrite_existing);
        fs::copy_file("/bin/true", dir / "server", fs::copy_options::overwrite_existing);
        return dir;
    }

    // Returns the first failure of the two steps, registration or creation, so a caller can't tell
    // which one refused. The registration stays behind for the caller to remove; the object is
    // released on return.
    static HRESULT CreateInproc(const CLSID& clsid, const std::string& path) {
        platform::ComClassRegistration r;
        r.clsid = clsid;
        r.name = "trust";
        r.serverPath = path;
        if (const HRESULT hr = platform::RegisterComClass(r); FAILED(hr))
            return hr;
        ComPtr<IUnknown> object;
        return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.GetVoidAddressOf());
    }
    // Writes the command into the registry directly instead of using RegisterComClass, so the only
    // refusal the caller can see as E_ACCESSDENIED comes from CoCreateInstance; a key that can't
    // be opened gives E_FAIL.
    static HRESULT StartLocal(const CLSID& clsid, const std::string& command) {
        {
            // The inner scope ends the key object's life before activation looks the class up.
            platform::Registry reg(HKEY_CLASSES_ROOT);
            if (!reg.OpenKey("CLSID\\" + platform::GuidToString(clsid) + "\\LocalServer32", true))
                return E_FAIL;
            reg.WriteString("", command);
        }
        ComPtr<IUnknown> object;
        return CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.GetVoidAddressOf());
    }

    // Root of everything a test creates. The process id keeps test programs running side by side
    // out of each other's folders.
    fs::path base_;
};

// Each way someone else could replace the code above its own folder refuses it, for a library and for
// a program, also when a link of a safe folder leads there.
TEST_F(TrustedCodeFiles, AnyFolderAboveOthersCouldChangeRefusesLibrariesAndPrograms) {
    struct Case {
        const char* what;
        // Run inside the loop on the current fixture, not while the table is built. Each case uses
        // a folder name of its own, since all of them stay under base_ until TearDown.
        std::function<fs::path(TrustedCodeFiles&)> make; // the folder holding the code, as registered
    };
    std::vector<Case> cases = {
        {"a folder above writable by others without the sticky bit",
         [](TrustedCodeFiles& t) {
             const fs::path open = t.base_ / "open";
             const fs::path dir = t.Folder(open, "inner");
             // Loosened only after the contents are in place. The inner folder and its files stay
             // strict, so a refusal can come only from the level above.
             fs::permissions(open, fs::perms::all);
             return dir;
         }},
        {"a folder above writable by its group",
         [](TrustedCodeFiles& t) {
             const fs::path group = t.base_ / "group";
             const fs::path dir = t.Folder(group, "inner");
             // Adds the one bit and keeps the rest, for example 0755 to 0775: group write alone
             // must be enough to refuse.
             fs::permissions(group, fs::perms::group_write, fs::perm_options::add);
             return dir;
         }},
        {"a link of a safe folder into a folder others may write",
         [](TrustedCodeFiles& t) {
             const fs::path open = t.base_ / "open2";
             t.Folder(open, "inner");
             fs::permissions(open, fs::perms::all);
             const fs::path safe = t.base_ / "safe";
             fs::create_directories(safe);
             // The registered path names only safe/ and base_; open2 appears once the link is
             // resolved. A check of the path as written would miss it.
             fs::create_directory_symlink(open / "inner", safe / "link");
             return safe / "link";
         }},
    };
    // Only a privileged run can give a folder to another user.
    if (::geteuid() == 0) {
        cases.push_back({"a folder above of another owner", [](TrustedCodeFiles& t) {
                             const fs::path foreign = t.base_ / "foreign";
                             const fs::path dir = t.Folder(foreign, "inner");
                             // This branch runs as root, so the accepted owner is 0 and uid 65534
                             // is a stranger to it.
                             EXPECT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
                             return dir;
                         }});
        cases.push_back({"a sticky folder of another owner", [](TrustedCodeFiles& t) {
                             const fs::path sticky = t.base_ / "sticky";
                             const fs::path dir = t.Folder(sticky, "inner");
                             // The sticky bit keeps other users from renaming or removing entries,
                             // but not the folder's own owner. That is why the owner has to be
                             // root for the bit to count.
                             fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
                             EXPECT_EQ(::chown(sticky.c_str(), 65534, 65534), 0);
                             return dir;
                         }});
    }
    const CLSID library = platform::MakeGuid("7A1D4C63-2B58-4E9F-A0C1-3D6E8F2B5A01");
    const CLSID program = platform::MakeGuid("7A1D4C63-2B58-4E9F-A0C1-3D6E8F2B5A02");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = c.make(*this);
        std::string real;
        // The check is asked directly first, then through both kinds of activation, to show that
        // each of them applies it.
        EXPECT_EQ(platform::CheckTrustedCode((dir / "libgreeter.so").string(), platform::TrustedCode::Library, real),
                  E_ACCESSDENIED);
        EXPECT_EQ(CreateInproc(library, (dir / "libgreeter.so").string()), E_ACCESSDENIED);
        // The argument makes this a command line. Expecting E_ACCESSDENIED means the program's
        // path was taken out of it before the check; the whole string names no file.
        EXPECT_EQ(StartLocal(program, (dir / "server").string() + " -x"), E_ACCESSDENIED);
    }
    platform::UnregisterComClass(library);
    platform::UnregisterComClass(program);
}

// The tests' own tree: this user's folders under the root-owned sticky temporary folder.
TEST_F(TrustedCodeFiles, OwnFoldersUnderTheStickyTemporaryFolderAreAccepted) {
    struct stat tmp {};
    ASSERT_EQ(::stat(fs::temp_directory_path().c_str(), &tmp), 0);
    // The temporary folder can be set by the environment, so the chain above base_ depends on the
    // machine. Elsewhere a refusal would be correct and this test would prove nothing.
    if (tmp.st_uid != 0 || !(tmp.st_mode & S_ISVTX))
        GTEST_SKIP() << "the temporary folder is not root's with the sticky bit";
    const fs::path dir = Folder(base_, "own");
    std::string real;
    EXPECT_EQ(platform::CheckTrustedCode((dir / "libgreeter.so").string(), platform::TrustedCode::Library, real), S_OK);
    // `real` receives the resolved path, which differs from the one passed in if the temporary
    // folder is itself reached by a link.
    EXPECT_EQ(real, fs::canonical(dir / "libgreeter.so").string());
    EXPECT_EQ(platform::CheckTrustedCode((dir / "server").string(), platform::TrustedCode::Program, real), S_OK);
    // Through a link of the own folder: resolved first, then accepted.
    fs::create_directory_symlink(dir, base_ / "link");
    EXPECT_EQ(platform::CheckTrustedCode((base_ / "link" / "server").string(), platform::TrustedCode::Program, real),
              S_OK);
    EXPECT_EQ(real, fs::canonical(dir / "server").string());
    // Missing and not executable are the kind's own failure, not a refusal.
    EXPECT_EQ(platform::CheckTrustedCode((dir / "none.so").string(), platform::TrustedCode::Library, real),
              CO_E_DLLNOTFOUND);
    // Mode 0600 still satisfies the rule on owners and writers, so only the missing execute bit is
    // left to fail.
    fs::permissions(dir / "server", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(platform::CheckTrustedCode((dir / "server").string(), platform::TrustedCode::Program, real),
                  CO_E_SERVER_EXEC_FAILURE);
    // The library is loaded and asked (it serves another class only).
    const CLSID library = platform::MakeGuid("7A1D4C63-2B58-4E9F-A0C1-3D6E8F2B5A03");
    EXPECT_EQ(CreateInproc(library, (dir / "libgreeter.so").string()), CLASS_E_CLASSNOTAVAILABLE);
    platform::UnregisterComClass(library);
}

} // namespace
