// The adapter's hooks on their own: message routing, USI names, the register map's queries.
#include "support/AdapterFixture.h"

#include "compiler/CompileResults.h"
#include "compiler/KvCompiledFiles.h"
#include "automation/KorvelTypeLib.h"
#include "compiler/TxUsiCollection.h"

TEST_F(AdapterTest, MessagesGetTheirSeverityIntroAndCounts) {
    // The first letter picks the severity (E error, F fatal, W warning) and is removed from the
    // shown text. Text without such a letter is shown whole and counts as an error.
    struct Case {
        const char* text;
        bool warningsOn;
        const char* intro; // null: not shown
        const char* shown;
        bool error;
        int errors, warnings;
    };
    const Case cases[] = {
        {"Ebad operand", true, "[Tarn:Error]", "bad operand", true, 1, 0},
        {"Fgave up", true, "[Tarn:Fatal]", "gave up", true, 1, 0},
        {"Wodd value", true, "[Tarn:Warning]", "odd value", false, 0, 1},
        {"Wodd value", false, nullptr, nullptr, false, 0, 0},
        {"plain text", true, "[Tarn:Error]", "plain text", true, 1, 0},
    };
    // Gives index 0 a name, which the messages take through m_nCurFile.
    GetTheCompiledFiles()->AddIfMissing(Path("demo.kas").c_str());
    compiler->m_nCurFile = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // One compiler serves all cases, so the counts and the stop state left by the case before
        // must go first.
        compiler->m_nErrors = compiler->m_nWarnings = 0;
        compiler->ClearState(Compiler380::stStop);
        // Bit 0 of the options turns warnings on; the other options are kept.
        compiler->m_nOptions = c.warningsOn ? (compiler->m_nOptions | 1u) : (compiler->m_nOptions & ~1u);
        // The window keeps the messages of earlier cases, so each case looks only at what it
        // added.
        const size_t before = windows.Messages().size();
        compiler->ClassifyMessage(c.text);
        compiler->ReportError(c.text, 7, 3, nullptr, nullptr);
        EXPECT_EQ(compiler->m_nErrors, c.errors);
        EXPECT_EQ(compiler->m_nWarnings, c.warnings);
        const std::vector<AddMessageStruct> m = windows.Messages();
        // A warning that is switched off is neither shown nor counted.
        if (!c.intro) {
            EXPECT_EQ(m.size(), before);
            continue;
        }
        ASSERT_EQ(m.size(), before + 1);
        EXPECT_EQ(m.back().intro, c.intro);
        EXPECT_EQ(m.back().text, c.shown);
        EXPECT_EQ(m.back().error, c.error);
        EXPECT_EQ(m.back().fileName, Path("demo.kas"));
        EXPECT_EQ(m.back().line, 7);
        EXPECT_EQ(m.back().column, 3);
        EXPECT_TRUE(m.back().displayFile);
        // Only the fatal message sets the stop state; an error lets the compilation go on.
        EXPECT_EQ((compiler->GetState() & Compiler380::stStop) != 0, c.text[0] == 'F');
    }
}

TEST_F(AdapterTest, MessageWithAFileNameIsAlwaysShownWithItsOwnIntro) {
    // With warnings off a W message that names no file would be dropped, as the case table above
    // shows.
    compiler->m_nOptions &= ~1u;
    compiler->ReportError("Wlate", 12, 1, "Live update", "/p/demo.map");
    compiler->ReportError("Esymbol manager inconsistency error", 0, 1, "Live update", "/p/demo.map");
    const std::vector<AddMessageStruct> m = windows.Messages();
    ASSERT_EQ(m.size(), 2u);
    // a warning that is not reported still goes out, letter and all
    EXPECT_EQ(m[0].text, "Wlate");
    EXPECT_EQ(m[0].intro, "Live update");
    EXPECT_EQ(m[0].fileName, "/p/demo.map");
    // line 0: no file
    EXPECT_FALSE(m[1].fileName.has_value());
    EXPECT_EQ(m[1].text, "symbol manager inconsistency error");
}

TEST_F(AdapterTest, SourceLineMarkersRedirectMessagesUnlessEnableKas) {
    KvCompiledFiles& files = *GetTheCompiledFiles();
    files.AddIfMissing("/p/MAIN.ST");
    files.AddIfMissing("/p/Sysgen/MAIN$0.KAS");
    compiler->m_nCurFile = 1;
    compiler->m_nSrcFile = 0;
    compiler->m_nSrcLine = 42;
    compiler->m_nColumn = 5;
    // The same call is made twice. The first message lands on the source position and ignores the
    // 9 and 2 passed here; the second, with m_bEnableKas set, uses them together with the current
    // file.
    compiler->ReportError("Ewrong", 9, 2, nullptr, nullptr);
    compiler->m_bEnableKas = true;
    compiler->ReportError("Ewrong", 9, 2, nullptr, nullptr);
    const std::vector<AddMessageStruct> m = windows.Messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].fileName, "/p/MAIN.ST");
    EXPECT_EQ(m[0].line, 42);
    EXPECT_EQ(m[0].column, 5);
    EXPECT_EQ(m[1].fileName, "/p/Sysgen/MAIN$0.KAS");
    EXPECT_EQ(m[1].line, 9);
    EXPECT_EQ(m[1].column, 2);
}

TEST_F(AdapterTest, TranslatorWarningsGoToTheMessagesWindowAndAreCounted) {
    // The first argument is false for a warning, and both the count and the error flag of the
    // message follow it.
    EXPECT_EQ(compiler->SendTranslatorError(false, "/p/a.tst", "[ST]", "unused variable", 4, 1), S_OK);
    EXPECT_EQ(compiler->m_nWarnings, 1);
    const std::vector<AddMessageStruct> m = windows.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_FALSE(m[0].error);
    EXPECT_EQ(m[0].intro, "[ST]");
}

TEST_F(AdapterTest, PathWithoutFileNameIsRefused) {
    // The trailing slash leaves a directory with no file name behind it.
    std::string path = dir + "/";
    std::vector<char> text;
    // True does not mean that a text was read: it stays empty, and m_bSourceReported tells that
    // the message has already gone out.
    EXPECT_TRUE(compiler->OpenSourceHook(path, text, 0));
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(compiler->m_bSourceReported);
    ASSERT_EQ(windows.Messages().size(), 1u);
    EXPECT_EQ(windows.Messages()[0].text, "invalid file name: '" + dir + "/'.");
    EXPECT_EQ(compiler->m_nErrors, 1);
}

TEST_F(AdapterTest, UsiNameListHasOneLinePerModuleNumber) {
    // Before the first build the list is an empty string, whereas after BuildUsiNameList(false) it
    // is null, so callers have to expect both.
    EXPECT_STREQ(compiler->GetUsiNameList(), "");
    TxUsiCollection& usi = *GetTheUsiCollection();
    // The second argument is the module number, which is also the line of the name in the list.
    // Number 1 is not used and leaves an empty line between 0 and 2.
    usi.AddModule("/u/FIRST.usi", 0);
    usi.AddModule("/u/THIRD.usi", 2);
    compiler->BuildUsiNameList(true);
    ASSERT_NE(compiler->GetUsiNameList(), nullptr);
    // The collection is indexed by position and not by module number: THIRD has number 2 but
    // stands at position 1.
    EXPECT_EQ(std::string(compiler->GetUsiNameList()), usi[0]->name + "\n\n" + usi[1]->name + "\n");
    compiler->BuildUsiNameList(false);
    EXPECT_EQ(compiler->GetUsiNameList(), nullptr);
}

TEST_F(AdapterTest, LibrariesOnlyOnTheLargeCentralUnits) {
    for (int type = 0; type < 8; ++type) {
        compiler->SetCpmType(type);
        EXPECT_EQ(compiler->AllowUseLib(), type == 6 || type == 7) << type;
    }
}

TEST_F(AdapterTest, ProcessInstructionCodesAreTakenFromTheFirstTable) {
    const XProcessInstructionCodes& c = GetProcessInstructionCodes();
    EXPECT_NE(c.p, c.e);
    EXPECT_NE(c.p, 0);
}

TEST_F(AdapterTest, ArrayQueriesOfTheRegisterMap) {
    // Pairs of low and high bound, one for each dimension; the 2 passed to AddArray counts
    // dimensions, not values.
    const std::int32_t ranges[] = {1, 2, 0, 1};
    ASSERT_GT(symbols->AddArray(true, 1, 1, "f.tst", nullptr, nullptr, ranges, 2, nullptr, "INT", "A", 0,
                                VF_PUBLIC),
              0);
    std::string description;
    int record = 0;
    EXPECT_EQ(compiler->GetIecSymbolInfo("A", description, record), 0);
    EXPECT_EQ(description, "{1..2,0..1}");
    EXPECT_EQ(record, symbols->FindInCurrent("A", false));
    EXPECT_EQ(compiler->GetIecSymbolInfo("NOTHERE", description, record), -1);
    // record is an input here as well. The assignment sets it back to 0 in place, so the query
    // does not start from the record of A found above.
    EXPECT_EQ(compiler->GetIecMemberInfo("A", description, record = 0), 12406);
}

TEST_F(AdapterTest, MemberPathQueriesOfTheRegisterMap) {
    // The members below name this record as their parent, and EndDefineMembers closes the
    // structure after the last of them.
    const HRESULT s = symbols->DeclareStructure(0, "S", 1, "f.tst", nullptr, nullptr);
    ASSERT_GT(s, 0);
    const std::int32_t ranges[] = {0, 1};
    ASSERT_GT(
        symbols->AddArray(false, 6, 1, "f.tst", nullptr, nullptr, ranges, 1, nullptr, "INT", "ARR", s, 0), 0);
    ASSERT_GT(symbols->AddSimpleType(false, 6, 1, "f.tst", nullptr, nullptr, nullptr, "INT", "M", s, 0), 0);
    ASSERT_GE(symbols->EndDefineMembers(s), 0);
    struct Case {
        const char* path;
        int result;
    };
    // An array member needs its index and a plain member must not have one; a wrong form gives the
    // same code as an unknown name.
    for (const Case& c :
         {Case{"ARR[1]", 0}, Case{"M", 0}, Case{"M[1]", 12403}, Case{"ARR", 12403}, Case{"NOSUCH", 12403}}) {
        std::string description;
        // Carries the structure to search into the call, so it is set anew for each path.
        int record = s;
        EXPECT_EQ(compiler->GetIecMemberInfo(c.path, description, record), c.result) << c.path;
        if (c.result == 0) {
            EXPECT_EQ(description, c.path);
        }
    }
}
