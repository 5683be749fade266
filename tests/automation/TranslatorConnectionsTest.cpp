// Translators on the compiler point: their extensions read by index, the lookup by a file's
// extension, their registration in the global interface table, and the calls at a build's start and end.
#include "AppFixture.h"
#include "EventSinks.h"
#include "automation/CompilerSinkObject.h"
#include "automation/KvConnectionPoints.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/GlobalInterfaceTable.h"

namespace {

// Tests that connect a translator take the connection back with Unadvise before they end, as
// others check the exact number of records on the point.
class TranslatorsTest : public AppTest {
protected:
    ULONG Connect(FakeTranslator* translator) {
        ULONG cookie = 0;
        EXPECT_EQ(GetCompilerPoint()->Advise(translator, &cookie), S_OK);
        return cookie;
    }
    // The translator a cookie of the table stands for.
    platform::ComPtr<ITarnCompilerEvents> FromTable(DWORD cookie) {
        platform::ComPtr<IGlobalInterfaceTable> git;
        EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGlobalInterfaceTable, git.GetVoidAddressOf()),
                  S_OK);
        platform::ComPtr<ITarnCompilerEvents> translator;
        // The result is not checked here: a cookie the table does not know leaves translator null,
        // and the caller's comparison shows it.
        git->GetInterfaceFromGlobal(cookie, IID_ITarnCompilerEvents, translator.GetVoidAddressOf());
        return translator;
    }
    // Whom the file goes to, by the table's answer.
    ITarnCompilerEvents* Found(const std::string& path, bool* withoutIMarshal = nullptr) {
        // Returns a bare pointer whose reference ends with the return statement. It is good only
        // for comparing with translators the test itself still holds. Cookie 0 means that no
        // translator takes the file, and gives null.
        bool flag = false;
        const DWORD cookie = FindCompilerForFile(path, flag);
        if (withoutIMarshal)
            *withoutIMarshal = flag;
        return cookie ? FromTable(cookie).Get() : nullptr;
    }
};

TEST_F(TranslatorsTest, ATranslatorIsFoundByItsExtensionsWithoutRegardToCase) {
    const auto plain = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".st", ".typ"});
    const ULONG cookie = Connect(plain.Get());
    // The extension must match whole, so "main.s" misses ".st", and it is taken from the file name
    // only, so the dot in the directory of "/prj.st/main" does not count. Paths with backslashes
    // work as well.
    const struct {
        const char* path;
        bool found;
    } cases[] = {{"/prj/Main.ST", true},  {"main.typ", true}, {"main.s", false},
                 {"/prj.st/main", false}, {"main", false},    {"C:\\prj\\MAIN.Typ", true}};
    for (const auto& c : cases) {
        // Starts with the opposite of the expected value, so a lookup that forgot to set the flag
        // would fail the check; the agile case below starts from true for the same reason.
        bool withoutIMarshal = false;
        EXPECT_EQ(Found(c.path, &withoutIMarshal), c.found ? plain.Get() : nullptr) << c.path;
        if (c.found) {
            EXPECT_TRUE(withoutIMarshal) << "not agile: called on the user-interface thread";
        }
    }
    EXPECT_EQ(GetCompilerPoint()->Unadvise(cookie), S_OK);

    // An agile translator may be called from the build thread.
    const auto agile = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".st"}, -1, true);
    const ULONG agileCookie = Connect(agile.Get());
    bool withoutIMarshal = true;
    EXPECT_EQ(Found("x.st", &withoutIMarshal), agile.Get());
    EXPECT_FALSE(withoutIMarshal);
    EXPECT_EQ(GetCompilerPoint()->Unadvise(agileCookie), S_OK);
}

TEST_F(TranslatorsTest, TheFirstConnectedWinsAndAFailedExtensionHidesTheRest) {
    const auto first = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".st"});
    const auto second = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".il", ".st"});
    // The last argument makes the answer for index 1 fail. Reading stops there, so only ".a" is
    // registered: ".b" is the failed one and ".c" is never reached.
    const auto failing =
        platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".a", ".b", ".c"}, 1);
    const ULONG c1 = Connect(first.Get());
    const ULONG c2 = Connect(second.Get());
    const ULONG c3 = Connect(failing.Get());
    // Both first and second name ".st", and the one connected earlier gets the file. Only second
    // names ".il", so being later does not matter there.
    EXPECT_EQ(Found("m.st"), first.Get());
    EXPECT_EQ(Found("m.il"), second.Get());
    EXPECT_EQ(Found("m.a"), failing.Get());
    EXPECT_EQ(Found("m.b"), nullptr);
    EXPECT_EQ(Found("m.c"), nullptr);

    // Gone: its extensions are no longer found, and the table let it go.
    const ULONG before = first->Refs();
    EXPECT_EQ(GetCompilerPoint()->Unadvise(c1), S_OK);
    // One reference fewer than while connected. With first gone, ".st" falls to second, whose
    // registration was there all along, and a cookie already given back is refused.
    EXPECT_EQ(first->Refs(), before - 1);
    EXPECT_EQ(Found("m.st"), second.Get());
    EXPECT_EQ(GetCompilerPoint()->Unadvise(c1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(GetCompilerPoint()->Unadvise(c2), S_OK);
    EXPECT_EQ(GetCompilerPoint()->Unadvise(c3), S_OK);
}

TEST_F(TranslatorsTest, AnEmptyExtensionMatchesOnlyPathsWithout) {
    const auto bare = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{""});
    const ULONG cookie = Connect(bare.Get());
    EXPECT_EQ(Found("/prj/Makefile"), bare.Get());
    EXPECT_EQ(Found("/prj/main.st"), nullptr);
    EXPECT_EQ(GetCompilerPoint()->Unadvise(cookie), S_OK);
}

TEST_F(TranslatorsTest, ATranslatorWhoseFirstAnswerFailsStaysConnectedButIsNeverCalled) {
    // The 0 makes the answer for the very first index fail, so no extension of this translator is
    // ever known.
    const auto mute = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".st"}, 0);
    const ULONG before = mute->Refs();
    const ULONG cookie = Connect(mute.Get());
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(Found("m.st"), nullptr);
    EXPECT_EQ(mute->Refs(), before); // neither the point nor the table keeps it
    // The record stays, so the cookie remains valid for Unadvise, but it holds no translator. Its
    // start therefore raises no objection and its end gives 0, and the sum of the fake's counters
    // proves that neither call went out.
    const auto records = GetCompilerPoint()->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0]->OnStartCompiling());
    EXPECT_EQ(records[0]->OnEndCompiling(), 0);
    EXPECT_EQ(mute->starts + mute->ends, 0);
    EXPECT_EQ(GetCompilerPoint()->Unadvise(cookie), S_OK);
}

TEST_F(TranslatorsTest, ARegisteredTranslatorIsAskedAtTheStartAndEndOfABuild) {
    const auto translator = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".st"});
    // A translator that answers 0 at the start makes OnStartCompiling false, and its end result,
    // 3, comes back from OnEndCompiling unchanged. Each is asked exactly once.
    translator->canCompile = 0;
    translator->endResult = 3;
    const ULONG cookie = Connect(translator.Get());
    const auto records = GetCompilerPoint()->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0]->OnStartCompiling());
    EXPECT_EQ(records[0]->OnEndCompiling(), 3);
    EXPECT_EQ(translator->starts, 1);
    EXPECT_EQ(translator->ends, 1);
    EXPECT_EQ(GetCompilerPoint()->Unadvise(cookie), S_OK);
    EXPECT_TRUE(GetCompilerPoint()->Records().empty());
}

TEST_F(TranslatorsTest, ASinkThatIsNoTranslatorIsRefused) {
    // Answers only for the files events interface, so the point cannot get ITarnCompilerEvents
    // from it. The refusal also overwrites the 7 in cookie, so the caller is not left with a
    // number that looks valid.
    OpaqueSink sink({IID_ITarnFilesEvents});
    ULONG cookie = 7;
    EXPECT_EQ(GetCompilerPoint()->Advise(&sink, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_TRUE(GetCompilerPoint()->Records().empty());
}

TEST_F(TranslatorsTest, TheCompilerAdapterFindsTranslatorsOnThePoint) {
    const auto translator = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".tst"});
    const ULONG cookie = Connect(translator.Get());
    KvConnectedTranslators translators;
    // Called through the interface to show that the adapter gives the same answers as the point: a
    // cookie of the global interface table, true for a translator that is not agile, and 0 for an
    // extension nobody named.
    IXTranslators& adapterView = translators;
    bool onUiThread = false;
    const DWORD git = adapterView.FindCompilerForFile("/p/prog.tst", onUiThread);
    EXPECT_EQ(FromTable(git).Get(), translator.Get());
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(adapterView.FindCompilerForFile("/p/prog.kas", onUiThread), 0u);
    EXPECT_EQ(GetCompilerPoint()->Unadvise(cookie), S_OK);
}

} // namespace
