/*
 * Feeds single option lines to ParseCpmOption and checks the returned message number and the value
 * stored. In project mode, with the last argument true, the result goes into a CpmOptions and the
 * index and value outputs. In a compile it also changes the compiler's system block and the
 * symbols _REMANZONE_ and _PLCTYPE_. The compile test is one sequence: later lines depend on the
 * type and symbols set by earlier ones.
 */
#include "compiler/CompileResults.h"
#include "support/CompilerTestHost.h"
#include "compiler/lookup/KvLookupTable.h"

namespace {

// A pointer to member names the option to look at, so one loop can check them all.
struct OptionCase {
    const char* line;
    int type; // central-unit type in force
    int result;
    std::int32_t CpmOptions::*field;
    std::int32_t expected;
};

// The ...TIME keywords store tenths, rounded down: ALARMTIME = 105 gives 10, while ALARM = 255 is
// stored as it is. A refused line leaves the default, such as 15 for firstAlarm. The limit of
// REMZONE depends on the type: 300 is refused for type 1 and accepted for type 0.
const OptionCase kCases[] = {
    {"ALARMTIME = 105", 0, 0, &CpmOptions::firstAlarm, 10},
    {"alarmtime=99", 0, 2089, &CpmOptions::firstAlarm, 15},
    {"ALARM = 255", 0, 0, &CpmOptions::firstAlarm, 255},
    {"ALARM = 9", 0, 2089, &CpmOptions::firstAlarm, 15},
    {"MAXCYCLETIME = 2550", 0, 0, &CpmOptions::maxCycle, 255},
    {"MAXCYCLE = 300", 0, 2089, &CpmOptions::maxCycle, 25},
    {"BLOCKOUT = 2", 0, 0, &CpmOptions::outputBlocking, 2},
    {"ENABLERUN = 3", 0, 2089, &CpmOptions::runEnabling, 0},
    {"PLCSTART = 0", 0, 0, &CpmOptions::startMode, 0},
    {"PROTTABLE = 1 ; keep tables", 0, 0, &CpmOptions::protectedTables, 1},
    {"PROTTABLE = 1 x", 0, 2058, &CpmOptions::protectedTables, 0},
    {"REMZONE = 300", 1, 2089, &CpmOptions::remanentZone, 0},
    {"REMZONE = 300", 0, 0, &CpmOptions::remanentZone, 300},
    {"REMZONE = 4097", 5, 2089, &CpmOptions::remanentZone, 0},
    {"REMZONE = 512", 4, 0, &CpmOptions::remanentZone, 512},
    {"REMZONE = $4000", 6, 0, &CpmOptions::remanentZone, 0x4000},
    {"AUTOSUMMERTIME = 1", 2, 2091, &CpmOptions::autoSummerTime, 0},
    {"AUTOSUMMERTIME = 1", 7, 0, &CpmOptions::autoSummerTime, 1},
    {"CPM = 8", 0, 2087, &CpmOptions::type, 0},
    {"CPM = 3", 0, 0, &CpmOptions::type, 3},
    {"FOO = 1", 0, 2090, &CpmOptions::type, 0},
    {"ALARM 10", 0, 2053, &CpmOptions::firstAlarm, 15},
    {"ALARM = (3", 0, 1007, &CpmOptions::firstAlarm, 15},
};

} // namespace

TEST_F(CompilerTest, OptionKeywordsInProjectMode)
{
    for (const OptionCase& c : kCases) {
        // Fresh options for each case, so a refused line shows the default and not the value of
        // the case before.
        CpmOptions o;
        o.type = c.type;
        int rc = compiler->ParseCpmOption(c.line, -1, o, nullptr, nullptr, true);
        EXPECT_EQ(rc, c.result) << c.line;
        // The type is set by the case itself, so it is compared only when the line was accepted.
        if (c.field != &CpmOptions::type) {
            EXPECT_EQ(o.*c.field, c.expected) << c.line;
        } else if (rc == 0) {
            EXPECT_EQ(o.type, c.expected) << c.line;
        }
    }
    int index = 0, value = 0;
    CpmOptions o;
    EXPECT_EQ(compiler->ParseCpmOption("__KONST[30] = $1FF", -1, o, &index, &value, true), 0);
    EXPECT_EQ(index, 30);
    // Here the value comes back whole, whereas a compile stores only its low byte, 0xFF.
    EXPECT_EQ(value, 0x1FF);
    EXPECT_EQ(compiler->ParseCpmOption("__KONST 19 = 1", -1, o, &index, &value, true), 2089);
}

TEST_F(CompilerTest, OptionKeywordsInACompile)
{
    ASSERT_TRUE(compiler->AllocWorkBuffers());
    compiler->ClearWorkBuffers();
    compiler->SetState(Compiler380::stCompiling);
    CpmOptions& o = compiler->m_CpmOptions;
    EXPECT_EQ(compiler->ParseCpmOption("__KONST[30] = $1FF", -1, o, nullptr, nullptr, false), 0);
    EXPECT_EQ(compiler->m_SystemBlock[30], 0xFF);
    // The length is the highest index written plus one: 30 + 1.
    EXPECT_EQ(compiler->m_nSystemBlockLength, 31);

    // REMZONE is checked against the type in force, and type 0 accepts 300.
    compiler->m_nCompiledCpmType = 0;
    EXPECT_EQ(compiler->ParseCpmOption("REMZONE = 300", -1, o, nullptr, nullptr, false), 0);
    SymbolName* zone = GetTheLookupTable()->FindName("_REMANZONE_", KvLookupTable::kGlobal, false);
    ASSERT_NE(zone, nullptr);
    EXPECT_STREQ(zone->GetDefinition(), "300");
    // A second REMZONE in the same compile is refused.
    EXPECT_EQ(compiler->ParseCpmOption("REMZONE = 200", -1, o, nullptr, nullptr, false), 2003);

    EXPECT_EQ(compiler->ParseCpmOption("CPM = 7", -1, o, nullptr, nullptr, false), 0);
    EXPECT_EQ(compiler->m_nCompiledCpmType, 7);
    SymbolName* type = GetTheLookupTable()->FindName("_PLCTYPE_", KvLookupTable::kGlobal, false);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->GetDefinition(), "7");
    // Accepted because the line above switched to type 7; type 2 refuses it in the table.
    EXPECT_EQ(compiler->ParseCpmOption("AUTOSUMMERTIME = 1", -1, o, nullptr, nullptr, false), 0);
    EXPECT_EQ(compiler->m_nSystemBlockLength, 31);
    EXPECT_EQ(compiler->ParseCpmOption("CPM = 6", -1, o, nullptr, nullptr, false), 0);
    EXPECT_STREQ(type->GetDefinition(), "6"); // replaced in place

    // Values may be written with symbols.
    char def[] = "ALARMVALUE 42";
    GetTheLookupTable()->Define(def, 0, 1, "", KvLookupTable::kGlobal, 0);
    EXPECT_EQ(compiler->ParseCpmOption("ALARM = ALARMVALUE", -1, o, nullptr, nullptr, false), 0);
    EXPECT_EQ(o.firstAlarm, 42);
}

TEST_F(CompilerTest, SetCpmTypeRefusalGives2088)
{
    // Whatever type is asked for, this one sets 0, so a request for 6 is not fulfilled.
    struct OnlyTypeZero : TestCompiler {
        int SetCpmType(int) override { return Compiler380::SetCpmType(0); }
    };
    delete compiler;
    compiler = new OnlyTypeZero;
    compiler->SetState(Compiler380::stCompiling);
    EXPECT_EQ(compiler->ParseCpmOption("CPM = 6", -1, compiler->m_CpmOptions, nullptr, nullptr, false), 2088);
    EXPECT_EQ(compiler->m_CpmOptions.type, 0);
}

TEST_F(CompilerTest, CircNames)
{
    // Leading blanks don't count towards the length, and an empty name is accepted.
    EXPECT_EQ(compiler->CheckCircDirective("  NAME"), 0);
    EXPECT_EQ(compiler->CheckCircDirective(""), 0);
    EXPECT_EQ(compiler->CheckCircDirective(" ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"), 0); // 31
    EXPECT_EQ(compiler->CheckCircDirective(" ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 x"), 2097); // 32
}
