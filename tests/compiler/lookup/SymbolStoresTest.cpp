/*
 * Exercises the stores behind the symbol table, from the text buffer and the cross-reference
 * chains up to scopes, lookups and the archive image. The first tests drive the buffer and the
 * chains on their own; the fixture tests go through KvLookupTable, whose Define files a symbol's
 * texts and its first cross reference. The archive tests fill a table, store it and load it into
 * another, then compare bytes, offsets and error codes. The host's line, the current scope and the
 * last text written carry over between calls, so the order of statements within a test matters.
 */
#include "LookupFixture.h"

#include "compiler/lookup/AbsOpArray.h"
#include "kvutils/KvArchive.h"
#include "compiler/lookup/LookupMessages.h"
#include "compiler/lookup/SymbolBuffer.h"
#include "compiler/lookup/XrefArray.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// In a folder of this program's own: copies of it run side by side.
std::string TempPath(const char* name)
{
    // The folder is made at the first call and shared by the later ones, so each test has to use
    // file names of its own to keep its images apart.
    static const TempFolder folder("korvel-lookup");
    return folder.file(name);
}

std::vector<unsigned char> ReadFile(const std::string& path)
{
    // Binary mode keeps the bytes as stored, without line end translation. A file that cannot be
    // opened reads as an empty vector, which is why the tests assert that storing worked before
    // they compare two files.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // Truncating matters for the damaged images, which are written one after another to the same
    // path: a shorter one must not keep the tail of the one before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int StoreTable(KvLookupTable& t, const std::string& path)
{
    // Serialize works in both directions and takes the direction from the archive; 0 means
    // success. The archive is local, so it is gone before the caller opens the file again.
    KvArchive ar(path.c_str(), KvArchive::store);
    return t.Serialize(ar);
}

int LoadTable(KvLookupTable& t, const std::string& path)
{
    KvArchive ar(path.c_str(), KvArchive::load);
    return t.Serialize(ar);
}

} // namespace

// ---- text store and cross references

TEST(SymbolBufferTest, AppendEmptyTextStartsANewText)
{
    SymbolBuffer b(64);
    int32_t file = 0, def = 0;
    int32_t at = b.AddTexts("M", 1, "", "F.KAS", file, def);
    ASSERT_EQ(at, 0);
    // The first append writes over the terminator of the empty definition and gives "(\0". The
    // empty text then adds one more terminator, so a second, empty text begins two bytes after the
    // start of the definition.
    ASSERT_TRUE(b.AppendText("("));
    ASSERT_TRUE(b.AppendText(""));
    EXPECT_STREQ(b.TextAt(at + def), "(");
    EXPECT_STREQ(b.TextAt(at + def + 2), "");
    EXPECT_EQ(b.GetUsed(), 2u + 6u + 3u); // "M\0F.KAS\0(\0\0"
}

TEST(SymbolBufferTest, GrowthKeepsTextsByOffset)
{
    // Eight bytes cannot hold both NAME and DEF with their terminators, so AddTexts already has to
    // grow the buffer, and the 196608 characters after it force another growth. The results are
    // offsets and not pointers, so they stay valid when the storage moves.
    SymbolBuffer b(8);
    int32_t file = 0, def = 0;
    int32_t at = b.AddTexts("NAME", 4, "DEF", nullptr, file, def);
    ASSERT_GE(at, 0);
    EXPECT_GE(b.GetCapacity(), 8u + SymbolBuffer::kGrowStep);
    std::string big(0x30000, 'x');
    // With no empty text in between, the append continues DEF itself, so the definition ends up 3
    // + 196608 characters long.
    ASSERT_TRUE(b.AppendText(big.c_str()));
    EXPECT_STREQ(b.TextAt(at), "NAME");
    EXPECT_EQ(std::strlen(b.TextAt(at + def)), 3u + big.size());
}

TEST(XrefArrayTest, ChainsAddOncePerPositionAndMoveTheMark)
{
    XrefArray x(4, 4);
    // StartChain marks its item as the definition, so the head is what FindMarked returns until a
    // later AddXref asks for the mark. The mark then moves: the old one is cleared, and the sum
    // over the items stays 1.
    int head = x.StartChain(1, 10);
    EXPECT_EQ(x.AddXref(head, 1, 20, false), 1);
    EXPECT_EQ(x.AddXref(head, 1, 20, false), 1); // same position: no new item
    EXPECT_EQ(x.AddXref(head, 2, 5, false), 2);
    EXPECT_EQ(x.FindMarked(head), head);
    EXPECT_EQ(x.AddXref(head, 1, 20, true), 1);
    EXPECT_EQ(x.FindMarked(head), 1);
    int marks = 0;
    for (int i = 0; i < x.GetCount(); ++i)
        marks += x[i].mark;
    EXPECT_EQ(marks, 1);
    // There is no item 99 to start from, so the call returns -1 and adds nothing.
    EXPECT_EQ(x.AddXref(99, 1, 1, false), -1);
    EXPECT_EQ(x.GetCapacity(), 4); // three items fit in the first allocation
}

// Items put in directly (as a load does): two marks in one chain, a use from the middle of a chain, and
// two chains leading into one item behave as the walk over the items does.
TEST(XrefArrayTest, ChainsPutInDirectlyBehaveAsWalked)
{
    XrefArray x(8, 8);
    x.Add({1, 10, 1, 1}); // 0 -> 1 -> 2, marks on 0 and 2
    x.Add({1, 20, 0, 2});
    x.Add({1, 30, 1, 0});
    // With two marks in a chain the first one met from the head is the answer.
    EXPECT_EQ(x.FindMarked(0), 0);
    // Moving the mark walks the whole chain, so both old marks go, on item 0 before the match and
    // on item 2 after it.
    EXPECT_EQ(x.AddXref(0, 1, 20, true), 1);
    EXPECT_EQ(x[0].mark + x[1].mark + x[2].mark, 1);
    EXPECT_EQ(x.FindMarked(0), 1);
    EXPECT_EQ(x.AddXref(1, 1, 40, false), 3); // from the middle: appended to the chain's end
    EXPECT_EQ(x[2].next, 3);
    EXPECT_EQ(x.AddXref(0, 1, 40, false), 3);

    XrefArray merged(8, 8);
    merged.Add({1, 10, 1, 2}); // 0 -> 2 and 1 -> 2
    merged.Add({1, 20, 1, 2});
    merged.Add({1, 30, 0, 0});
    EXPECT_EQ(merged.AddXref(1, 1, 30, false), 2);
    // The walk from head 0 clears the marks on 0 and 2 and appends item 3 with the mark. Item 1 is
    // not on that walk and keeps its own mark, so the two heads now give different answers
    // although both reach item 3.
    EXPECT_EQ(merged.AddXref(0, 1, 50, true), 3);
    EXPECT_EQ(merged[2].next, 3);
    EXPECT_EQ(merged.FindMarked(1), 1);
    EXPECT_EQ(merged.FindMarked(0), 3);
}

// Positions that come in and out of order, a file number going back, repeats of old positions and
// marks moved about give the items the plain walk over the chain gives.
TEST(XrefArrayTest, ChainsInAndOutOfOrderAnswerAsTheWalk)
{
    XrefArray x(16, 16);
    std::vector<XrefItem> walked;
    // The reference: the walk over the chain, as the stored rules describe it.
    auto walk = [&](int head, int file, int line, bool mark) {
        // Without mark the walk stops at the first match. With mark it has to go on to the end of
        // the chain, since marks behind the match must be cleared too; found then keeps the first
        // match and ignores repeats.
        int found = -1, last = head;
        for (int i = head;; i = walked[size_t(i)].next) {
            if (mark)
                walked[size_t(i)].mark = 0;
            if (found < 0 && walked[size_t(i)].fileNumber == file && walked[size_t(i)].line == line) {
                found = i;
                if (!mark)
                    return found;
                walked[size_t(i)].mark = 1;
            }
            last = i;
            // Index 0 can serve as the end sign because item 0 is the head of the first chain and
            // never follows another item.
            if (walked[size_t(i)].next == 0)
                break;
        }
        if (found >= 0)
            return found;
        // The new item is linked by index after the push, as the push may move the vector's
        // storage and would leave a reference to the last item dangling.
        walked.push_back({file, line, std::uint8_t(mark ? 1 : 0), 0});
        walked[size_t(last)].next = int(walked.size()) - 1;
        return int(walked.size()) - 1;
    };
    // The heads become items 0 and 1, and the reference starts with the same two marked items, so
    // indexes can be compared directly from here on.
    const int heads[] = {x.StartChain(1, 10), x.StartChain(1, 5)};
    walked.push_back({1, 10, 1, 0});
    walked.push_back({1, 5, 1, 0});
    const int uses[][4] = {{0, 1, 11, 0}, {0, 1, 12, 0}, {1, 1, 6, 1},  {0, 1, 12, 0}, {0, 1, 11, 1},
                           {0, 2, 3, 0},  {0, 1, 30, 0}, {0, 1, 11, 0}, {1, 1, 5, 0},  {1, 1, 4, 1},
                           {1, 1, 6, 0},  {0, 2, 3, 1},  {0, 0, 99, 0}, {0, 1, 10, 1}, {1, 3, 1, 0}};
    for (const auto& u : uses) {
        const int head = heads[u[0]];
        EXPECT_EQ(x.AddXref(head, u[1], u[2], u[3] != 0), walk(head, u[1], u[2], u[3] != 0));
        // The mark is compared after every single use, so a wrong intermediate state shows at the
        // row that caused it and not just in the final comparison of the items.
        EXPECT_EQ(x.FindMarked(head), [&] {
            for (int i = head;; i = walked[size_t(i)].next) {
                if (walked[size_t(i)].mark)
                    return i;
                if (walked[size_t(i)].next == 0)
                    return -1;
            }
        }());
    }
    // Equal return values do not prove equal links, so the stored items are compared field by
    // field as well. The count is asserted first because the loop indexes both arrays with it.
    ASSERT_EQ(x.GetCount(), int(walked.size()));
    for (int i = 0; i < x.GetCount(); ++i) {
        EXPECT_EQ(x[i].fileNumber, walked[size_t(i)].fileNumber) << i;
        EXPECT_EQ(x[i].line, walked[size_t(i)].line) << i;
        EXPECT_EQ(x[i].mark, walked[size_t(i)].mark) << i;
        EXPECT_EQ(x[i].next, walked[size_t(i)].next) << i;
    }
}

// ---- absolute operands

TEST(AbsOpTest, OrderOfTheOperandIndex)
{
    struct Case {
        ParsedAbsOperand a, b;
        int sign;
    } cases[] = {
        {{'R', 0, 10, 3}, {'R', 0, 10, 255}, -1},  // R10.3 before R10
        {{'R', 0, 10, 255}, {'R', 'W', 10, 255}, -1}, // R10 before RW10
        {{'R', 0, 99, 255}, {'S', 0, 1, 255}, -1},  // area first
        {{'D', 0, 5, 255}, {'T', 0, 5, 255}, -1},   // D and T rank alike, the letter separates them
        {{'P', 0, 500, 255}, {'R', 0, 1, 255}, -1}, // area code 7 first
        {{'Y', 0, 1, 255}, {'L', 0, 1, 255}, -1},
        {{'X', 0, 1, 255}, {'X', 0, 1, 255}, 0},
    };
    for (const Case& c : cases) {
        AbsOpItem a = MakeAbsOpItem(c.a.area, c.a.width, c.a.address, c.a.bit);
        AbsOpItem b = MakeAbsOpItem(c.b.area, c.b.width, c.b.address, c.b.bit);
        // The result has to be exactly -1, 0 or 1. Swapping the operands must flip the sign, which
        // a search in a sorted index depends on; the equal pair gives 0 both ways.
        EXPECT_EQ(CompareAbsOpItems(a, b), c.sign) << c.a.area << c.a.address;
        EXPECT_EQ(CompareAbsOpItems(b, a), -c.sign);
    }
}

TEST(AbsOpTest, FormatsAsTheOperandWasWritten)
{
    struct Case {
        ParsedAbsOperand op;
        const char* text;
    } cases[] = {
        {{'R', 'W', 10, 255}, "RW10"}, {{'X', 0, 3, 2}, "X3.2"}, {{'r', 'd', 7, 255}, "RD7"},
        {{'M', 0, 5, 255}, ""}, // area code 7 keeps no letter
    };
    for (const Case& c : cases) {
        // The longest operand here is RW10 with its terminator, and even YL65535.7 would need just
        // 10 of the 16 bytes. Lower case letters come out in upper case, as in RD7.
        char buf[16];
        EXPECT_STREQ(FormatAbsoluteOperand(MakeAbsOpItem(c.op.area, c.op.width, c.op.address, c.op.bit), buf),
                     c.text);
    }
    // Given no buffer, the function allocates one with new[] and the caller owns it, hence the
    // delete[] below.
    char* owned = FormatAbsoluteOperand(MakeAbsOpItem('Y', 'L', 65535, 7), nullptr);
    EXPECT_STREQ(owned, "YL65535.7");
    delete[] owned;
}

// ---- definitions, lookups, scopes

class DefineTest : public LookupFixture {};

TEST_F(DefineTest, NameAndDefinitionFromTheSeparator)
{
    struct Case {
        const char* text;
        const char* name;
        const char* definition;
        const char* left; // the caller's text afterwards
    } cases[] = {
        {"ABC=5", "ABC", "5", "ABC=5"},
        {"ABC,5", "ABC", "5", "ABC,5"},
        {"ABC 5", "ABC", "5", "ABC 5"},
        {"ABC", "ABC", "", "ABC"},
        {"ABC 10 ; comment", "ABC", "10", "ABC 10"},
        {"ABC\t\tR1\tX", "ABC", "R1 X", "ABC\t\tR1 X"},
    };
    for (const Case& c : cases) {
        // Every case defines ABC, so each needs a table of its own; in a shared one the second
        // case would be refused as a redefinition.
        KvLookupTable t(10, 5);
        // Define edits the text it is given: it cuts the comment and the blank before it, and
        // turns tabs inside the definition into blanks while those before it stay. It must
        // therefore get a writable copy and never the literal.
        std::string text = c.text;
        SymbolName* s = t.Define(text.data(), 0, 1, "F.KAS", 0, SYMKIND_PLAIN, 0);
        ASSERT_NE(s, nullptr) << c.text;
        EXPECT_STREQ(s->GetName(), c.name);
        EXPECT_STREQ(s->GetDefinition(), c.definition) << c.text;
        EXPECT_STREQ(s->GetFileName(), "F.KAS");
        EXPECT_STREQ(text.c_str(), c.left) << c.text;
    }
}

TEST_F(DefineTest, RefusedNamesAndWarnings)
{
    struct Case {
        const char* text;
        bool iec;
        bool defined;
        int message;
    } cases[] = {
        {"bit", false, false, MSG_RESERVED_NAME},
        {"bit", true, false, MSG_RESERVED_NAME},
        {"R", false, false, MSG_RESERVED_NAME},
        {"R", true, true, 0},
        {"SIZEOF", true, true, 0},
        {"__SIZEOF", true, false, MSG_RESERVED_NAME},
        {"Aligned 1", false, false, MSG_RESERVED_NAME},
        {"R10", false, true, MSG_SUSPICIOUS_NAME},
        {"1ABC", false, false, MSG_NOT_ALLOWED_NAME},
        {"?X@1", false, true, 0},
    };
    for (const Case& c : cases) {
        KvLookupTable t(10, 5);
        host.iec = c.iec;
        std::string text = c.text;
        SymbolName* s = t.Define(text.data(), 0, 1, "", 0, SYMKIND_PLAIN, 0);
        // Result and message are checked apart because R10 is defined and still leaves a warning.
        // A nonzero message alone does not tell a caller that the definition failed.
        EXPECT_EQ(s != nullptr, c.defined) << c.text << " iec " << c.iec;
        EXPECT_EQ(t.GetLastMessage(), c.message) << c.text;
    }
}

TEST_F(DefineTest, RedefinitionInTheSameScopeByKind)
{
    // The existing A is a plain symbol throughout; the message follows the kind of the new
    // definition, not that of the old one.
    ASSERT_TRUE(Def("A 1"));
    EXPECT_FALSE(Def("A 2"));
    EXPECT_EQ(table.GetLastMessage(), MSG_NAME_REDEFINITION);
    EXPECT_FALSE(Def("A", SYMKIND_MACRO));
    EXPECT_EQ(table.GetLastMessage(), MSG_MACRO_REDEFINITION);
    EXPECT_FALSE(Def("A BOOL x", SYMKIND_STRUCT));
    EXPECT_EQ(table.GetLastMessage(), MSG_STRUCT_NAME_EXISTS);
}

TEST_F(DefineTest, LocalScopeShadowsGlobalAndFallbackReachesIt)
{
    SymbolName* global = Def("P 1");
    Def("G 2");
    table.OpenScope();
    // In the scope argument 0 stands for the current scope, which is the one just opened, so this
    // P does not clash with the first. Scope number 0 is the global scope all the same, and from
    // inside another scope it is reached through kGlobal or through the fallback.
    SymbolName* local = Def("P 3");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(table.FindName("P", 0, true), local);
    EXPECT_EQ(table.FindName("P", KvLookupTable::kGlobal, false), global);
    EXPECT_NE(table.FindName("G", 0, true), nullptr);
    EXPECT_EQ(table.FindName("G", 0, false), nullptr);
    EXPECT_EQ(table.FindName("", 0, true), nullptr);
    EXPECT_EQ(local->scope, 1);
}

TEST_F(DefineTest, CloseScopeReturnsToARunningMacroExpansion)
{
    int macro = table.OpenScope();
    table.GetScope(macro)->m_bodyPosition = 0; // the line reader is inside the macro's body
    table.OpenScope();
    // Closing a scope normally leads back to 0, however deep the nesting, as the last pair of
    // opens shows. The exception is an enclosing scope whose body position is 0 here: the macro is
    // still being read, and its names have to stay visible. Setting the position to -1 ends that
    // state.
    EXPECT_EQ(table.CloseScope(), macro);
    table.GetScope(macro)->m_bodyPosition = -1;
    EXPECT_EQ(table.CloseScope(), 0);
    table.OpenScope();
    table.OpenScope();
    EXPECT_EQ(table.CloseScope(), 0); // opened at top level
}

TEST_F(DefineTest, NameIndexFindsEveryNameBinary)
{
    // The names are given out of order and include pairs that share a beginning, such as M, M0 and
    // M1. A and a are separate names, and X\x80 has a byte above 127, which orders differently
    // when char is compared as signed.
    const char* names[] = {"Z", "A", "M", "AB", "a", "_Q", "X\x80", "M1", "M0"};
    for (const char* n : names)
        ASSERT_NE(Def(n), nullptr) << n;
    for (const char* n : names) {
        SymbolName* s = table.FindName(n, 0, false);
        ASSERT_NE(s, nullptr) << n;
        EXPECT_STREQ(s->GetName(), n);
    }
    EXPECT_EQ(table.FindName("M2", 0, false), nullptr);
    EXPECT_EQ(table.FindName("m", 0, false), nullptr); // case counts
}

TEST_F(DefineTest, NamesFoundAsTheTableGrowsAndOthersNot)
{
    // The filter before the slots must answer as the slots do, through every growth of both.
    std::set<std::string> defined;
    // The names are N0, N7, N14 and so on, so six of seven probes have to miss.
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "N" + std::to_string(i * 7);
        ASSERT_NE(Def(name.c_str()), nullptr) << name;
        defined.insert(name);
        if (i % 97 != 0 && i != 2999)
            continue;
        // Checking each name after each definition would be slow, so the sweep runs every 97th
        // round and after the last. It goes 20 numbers past the newest name: after round 0 it
        // probes N0 to N20, where N7 and N14 are not defined yet and must not be found.
        for (int j = 0; j <= i * 7 + 20; ++j) {
            const std::string probe = "N" + std::to_string(j);
            SymbolName* s = table.FindName(probe.c_str(), 0, false);
            ASSERT_EQ(s != nullptr, defined.count(probe) == 1) << probe << " after " << i;
            if (s) {
                EXPECT_EQ(s->GetName(), probe);
            }
        }
    }
    EXPECT_EQ(table.FindName("LD", 0, true), nullptr);
    EXPECT_EQ(table.FindName("N7x", 0, true), nullptr);
}

TEST_F(DefineTest, CrossReferencesOnePerLineAndTheMarkedDefinition)
{
    host.line = 5;
    SymbolName* s = Def("LBL");
    host.line = 9;
    table.FindSymbol("LBL + 1", 0, true);
    table.FindSymbol("LBL", 0, true); // same line: one item
    host.line = 12;
    table.FindSymbol("LBL", 0, true);
    int n = 0;
    for (int i = s->xref; n < 10; i = table.GetXrefs()[i].next) {
        ++n;
        if (!table.GetXrefs()[i].next)
            break;
    }
    EXPECT_EQ(n, 3);
    EXPECT_EQ(table.GetSymbolXrefPosition(s).line, 5);
    table.AddSymbolXref(s, 0, 12, true);
    EXPECT_EQ(table.GetSymbolXrefPosition(s).line, 12);

    host.xrefs = false;
    EXPECT_EQ(table.AddSymbolXref(s, 0, 40, false), -1);
}

TEST_F(DefineTest, FindByDefinitionPositionsAndFileName)
{
    Def("A R10");
    SymbolName* b = Def("B RW12");
    Def("C RW12");
    std::string v = "V S R100";
    SymbolName* var = table.Define(v.data(), 0, 1, "", 0, SYMKIND_STRUCTVAR, 0);
    // B and C have the same definition, and the one defined first is found. The whole definition
    // has to match, so RW1 does not find RW12.
    EXPECT_EQ(table.FindByDefinition("RW12", 0, true), b);
    EXPECT_EQ(table.FindByDefinition("RW1", 0, true), nullptr);
    // The definition of V is "S R100"; this search goes by the operand behind the type name.
    EXPECT_EQ(table.FindStructuredVariable("R100", 0, true), var);
    SymbolPosition pos = table.GetSymbolPosition(b);
    EXPECT_EQ(pos.scope, 0);
    EXPECT_EQ(pos.index, 1);
    EXPECT_EQ(table.GetSymbol(pos), b);
    // Scope 0 holds four symbols, so index 4 is one past the last. Positions out of range give
    // nullptr instead of an access outside the table.
    EXPECT_EQ(table.GetSymbol({0, 4}), nullptr);
    EXPECT_EQ(table.GetSymbol({-1, 0}), nullptr);
    EXPECT_TRUE(b->IsAbsoluteDefinition());

    // The new name is written over the old one, and MAIN.KAS leaves room for 8 characters.
    table.SetDefinitionFile(b, "LONGER_NAME.KAS");
    EXPECT_STREQ(b->GetFileName(), "LONGER_N"); // cut to the stored length
}

// Clear left "last scope 0" while destroying scope 0, so Define wrote into the freed global scope and
// the finders, seeing no scope, found nothing.
TEST_F(DefineTest, DefineAfterClearUsedAFreedScope)
{
    Def("OLD R10");
    table.Clear();
    // Clear leaves no scope at all, not even the global one. Until Init is called, definitions and
    // lookups have to fail in an orderly way, and GetParent and OpenScope answer -1 because 0
    // would be a valid scope number.
    EXPECT_EQ(Def("B RW12"), nullptr);
    EXPECT_EQ(table.GetLastMessage(), MSG_SYMBOL_TABLE_FULL);
    EXPECT_EQ(table.GetScope(0), nullptr);
    EXPECT_EQ(table.GetParent(0), -1);
    EXPECT_EQ(table.GetSymbol({0, 0}), nullptr);
    EXPECT_EQ(table.FindSymbolInScope(0, "OLD"), nullptr);
    EXPECT_EQ(table.OpenScope(), -1);
    EXPECT_EQ(table.FindByDefinition("RW12", 0, true), nullptr);

    table.Init(10, 5);
    SymbolName* b = Def("B RW12");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(table.FindByDefinition("RW12", 0, true), b);
    // Init made the global scope again as number 0, so the next one opened is 1.
    EXPECT_EQ(table.OpenScope(), 1);
}

TEST_F(DefineTest, ClearThenInitFindsNewDefinitions)
{
    // Before clearing, the table gets a plain definition, a structured variable and a symbol in a
    // local scope. Entries that outlived Clear in one of the definition indexes would show up
    // below, where R10 and R200 must no longer be found.
    Def("OLD R10");
    std::string v = "OV S R200";
    table.Define(v.data(), 0, 1, "", 0, SYMKIND_STRUCTVAR, 0);
    table.OpenScope();
    Def("LOC R30");
    table.CloseScope();

    table.Clear();
    table.Init(10, 5);
    SymbolName* b = Def("B RW12");
    ASSERT_NE(b, nullptr);
    std::string w = "W S R100";
    SymbolName* var = table.Define(w.data(), 0, 1, "", 0, SYMKIND_STRUCTVAR, 0);
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(table.FindByDefinition("RW12", 0, true), b);
    EXPECT_EQ(table.FindByDefinition("RW12", KvLookupTable::kGlobal, false), b);
    EXPECT_EQ(table.FindStructuredVariable("R100", 0, true), var);
    EXPECT_EQ(table.FindByDefinition("R10", 0, true), nullptr);
    EXPECT_EQ(table.FindStructuredVariable("R200", 0, true), nullptr);
    EXPECT_EQ(table.FindName("B", 0, true), b);
}

TEST_F(DefineTest, AppendToDefinitionBuildsAMacro)
{
    SymbolName* m = Def("MAC", SYMKIND_MACRO);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->GetDefinition(), "");
    // The first three pieces join into "(P1)", and the empty text closes it. The untracked line
    // then begins where trackedEnd stays: 4 bytes for the name, 9 for MAIN.KAS and 5 for "(P1)",
    // each with its terminator, make offset 18.
    ASSERT_TRUE(table.AppendToDefinition(m, "(", true));
    ASSERT_TRUE(table.AppendToDefinition(m, "P1", true));
    ASSERT_TRUE(table.AppendToDefinition(m, ")", true));
    ASSERT_TRUE(table.AppendToDefinition(m, "", true));
    ASSERT_TRUE(table.AppendToDefinition(m, "LD P1\n", false));
    EXPECT_FALSE(table.AppendToDefinition(m, "X", true)); // the tracked part no longer ends the texts
    EXPECT_STREQ(m->GetDefinition(), "(P1)");
    EXPECT_STREQ(m->GetName() + m->trackedEnd, "LD P1\n");

    // A definition can grow only while it is the last text in the store. Once OTHER has been
    // added, appending to the macro would run into its texts, so even an untracked append is
    // refused.
    SymbolName* other = Def("OTHER");
    EXPECT_FALSE(table.AppendToDefinition(m, "Y", false));
    EXPECT_STREQ(other->GetDefinition(), "");
}

TEST_F(DefineTest, AbsoluteOperandUsesOneRecordPerOperand)
{
    ParsedAbsOperand t5{'T', 0, 5, 255}, d5{'D', 0, 5, 255};
    AbsOpItem* a = table.AddAbsOperandUse(t5, 0, 3, 0);
    AbsOpItem* b = table.AddAbsOperandUse(d5, 0, 4, 0);
    EXPECT_EQ(table.AddAbsOperandUse(t5, 0, 8, 0), a);
    EXPECT_NE(a, b);
    // D5 and T5 have the same area rank and address, but their letters keep them two records, and
    // D sorts first although T was added first.
    EXPECT_EQ(table.GetScope(0)->GetOperandCount(), 2);
    EXPECT_EQ(table.GetAbsOperandXrefPosition(a).line, 3);
    EXPECT_EQ(GetAbsOpAreaLetter(*table.GetScope(0)->GetSortedOperandAt(0)), 'D');
}

TEST(ReservedWordTest, WholeWordsOnly)
{
    struct Case {
        const char* text;
        const char* word;
    } cases[] = {
        {"offset32 x", "OFFSET32"}, {"BYTE", "BYTE"}, {"BYTE1", nullptr}, {"BYTE=", nullptr},
        {"__ABSOLUTE\t", "__ABSOLUTE"}, {"TOD\r", "TOD"}, {"__low", "__LOW"}, {"cpm", "CPM"},
        {"time_of_day", "TIME_OF_DAY"}, {"TIMER", nullptr}, {"@", nullptr}, {"ZERO", nullptr},
    };
    for (const Case& c : cases) {
        // Matching ignores case and returns the table's own upper case spelling. The word has to
        // be followed by the end of the text or by white space, such as a blank, tab or carriage
        // return; a digit or "=" after it means no match.
        const char* w = FindReservedWord(c.text);
        if (c.word) {
            EXPECT_STREQ(w, c.word) << c.text;
        } else {
            EXPECT_EQ(w, nullptr) << c.text;
        }
    }
    EXPECT_STREQ(SkipReservedWords("  PUBLIC ALIGNED  name"), "name");
}

// Absolute operands are turned away by a digit near their start; words with digits further on and
// the area letters alone are still found.
TEST(ReservedWordTest, OperandsAreNoWords)
{
    for (const char* text : {"R123", "RW0 ", "X1.2", "D7", "TOD1", "OFFSET3", "1BIT"})
        EXPECT_EQ(FindReservedWord(text), nullptr) << text;
    EXPECT_STREQ(FindReservedWord("R"), "R");
    EXPECT_STREQ(FindReservedWord("r 5"), "R");
    EXPECT_STREQ(FindReservedWord("DT"), "DT");
    // The digits here are the seventh and eighth characters, so a check for digits must look no
    // further than the start of the text. OFFSET3 above still fails, as it is not a whole word.
    EXPECT_STREQ(FindReservedWord("OFFSET32"), "OFFSET32");
    EXPECT_STREQ(FindReservedWord("__offset32"), "__OFFSET32");
    EXPECT_STREQ(SkipReservedWords(" WORD R12"), "R12");
}

TEST(FindUnquotedTest, QuotesAndStops)
{
    struct Case {
        const char* text;
        char wanted;
        const char* stops;
        int at; // -1: none
    } cases[] = {
        {"'a,b',c", ',', "", 5},      {"'it''s,',x", ',', "", 8}, {"a;b,c", ',', ";", -1},
        {"'open,", ',', "", -1},      {"x,y", ',', nullptr, 1},
    };
    // A doubled quote closes the quoted part and opens it again at once, so in the second case the
    // comma at 6 is still quoted and the one at 8 is found. An unclosed quote runs to the end. A
    // stop character ends the search, and null stops count as none.
    for (const Case& c : cases) {
        const char* p = FindUnquoted(c.text, c.wanted, c.stops);
        EXPECT_EQ(p ? static_cast<int>(p - c.text) : -1, c.at) << c.text;
    }
}

// ---- stored image

class ArchiveTest : public LookupFixture {
protected:
    void Fill()
    {
        host.fileNumber = 2;
        host.line = 7;
        Def("CONST 5");
        Def("REG RW100");
        DefStruct("ST", "BOOL a, BOOL b, WORD c");
        SymbolName* m = Def("MAC", SYMKIND_MACRO);
        table.AppendToDefinition(m, "(", true);
        table.AppendToDefinition(m, "", true);
        table.AppendToDefinition(m, "NOP\n", false);
        table.OpenScope();
        Def("LOCAL 1");
        table.CloseScope();
        host.line = 9;
        table.FindSymbol("CONST", 0, true);
        table.AddAbsOperandUse({'R', 'W', 100, 255}, 2, 9, 0);
        table.AddAbsOperandUse({'X', 0, 3, 2}, 2, 10, 0);
    }
};

TEST_F(ArchiveTest, RoundTripIsByteIdentical)
{
    Fill();
    std::string first = TempPath("lookup1.bin"), second = TempPath("lookup2.bin");
    ASSERT_EQ(StoreTable(table, first), 0);
    // The loaded table starts with other sizes than the fixture's 128 and 128, so equal bytes in
    // the second file prove that these values came from the image and not from the constructor.
    KvLookupTable loaded(10, 5);
    ASSERT_EQ(LoadTable(loaded, first), 0);
    ASSERT_EQ(StoreTable(loaded, second), 0);
    EXPECT_EQ(ReadFile(first), ReadFile(second));

    EXPECT_EQ(loaded.GetCurrentScope(), 0);
    EXPECT_EQ(loaded.GetLastScope(), table.GetLastScope());
    // Fill leaves three scopes: the global one, the members of ST and the one with LOCAL. The
    // loaded table makes room for just these 3, while the initial capacity it stores again is
    // still 128.
    EXPECT_EQ(loaded.GetCapacity(), table.GetLastScope() + 1);
    SymbolName* c = loaded.FindName("CONST", 0, false);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->GetDefinition(), "5");
    EXPECT_EQ(loaded.GetSymbolXrefPosition(c).line, 7);
    SymbolName* s = loaded.FindName("ST", 0, false);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(loaded.GetScope(s->memberScope)->FindName("c", 1), nullptr);
    EXPECT_EQ(loaded.GetParent(2), 0);
}

TEST_F(ArchiveTest, LayoutOfTheImage)
{
    Def("A 1");
    std::string path = TempPath("lookup3.bin");
    ASSERT_EQ(StoreTable(table, path), 0);
    std::vector<unsigned char> b = ReadFile(path);
    std::string text(b.begin(), b.end());
    ASSERT_EQ(text.compare(0, 15, "[KvLookupTable]"), 0);
    // Numbers are stored as four bytes with the lowest first; the values here are below 256, so
    // testing the first byte is enough. They stand at 15, 19, 23 and 27, and the texts follow at
    // 31.
    EXPECT_EQ(b[15], 1); // one scope
    EXPECT_EQ(b[19], 128); // initial capacity
    EXPECT_EQ(b[23], 128); // grow value
    EXPECT_EQ(b[27], 2 + 9 + 2); // "A\0" "MAIN.KAS\0" "1\0"
    size_t xref = 31 + 13;
    // Each array has a tag, a 12-byte header and its items. The 13 bytes of text put the first tag
    // at 44; with one 16-byte cross reference the next is at 83, and with no operands the symbols
    // begin at 107.
    EXPECT_EQ(text.compare(xref, 11, "[XrefArray]"), 0);
    size_t abs = xref + 11 + 12 + 16;
    EXPECT_EQ(text.compare(abs, 12, "[AbsOpArray]"), 0);
    size_t sym = abs + 12 + 12;
    EXPECT_EQ(text.compare(sym, 27, "<SymbolTable0>[SymbolArray]"), 0);
    size_t scope = sym + 27 + 12 + 36;
    EXPECT_EQ(text.compare(scope, 13, "[SymbolTable]"), 0);
    EXPECT_EQ(text.compare(scope + 13, 24, "[KvTCollection<int,int>]"), 0);
    // The scope starts at 107 + 27 + 12 + 36 = 182, which makes the whole image 351 bytes.
    EXPECT_EQ(b.size(), scope + 13 + 4 * (24 + 12) + 4 * 2 + 4);
    // the text store reference of the record is stored as zero
    EXPECT_EQ(b[sym + 27 + 12 + 32], 0);
}

TEST_F(ArchiveTest, OlderSymbolLayoutLoadsTheSameRecords)
{
    Fill();
    std::string path = TempPath("lookup4.bin"), old = TempPath("lookup4old.bin");
    ASSERT_EQ(StoreTable(table, path), 0);
    std::vector<unsigned char> b = ReadFile(path);
    std::string text(b.begin(), b.end());
    size_t tag = text.find("<SymbolTable0>");
    ASSERT_NE(tag, std::string::npos);
    // the older layout: no tag, 32-byte records
    size_t head = tag + 14 + 13;
    // The count is the last of the header's three numbers. Two of its bytes are enough for the
    // eight symbols that Fill defines.
    uint32_t count = b[head + 8] | (b[head + 9] << 8);
    std::vector<unsigned char> o(b.begin(), b.begin() + static_cast<long>(tag));
    // Skipping 14 bytes leaves out the <SymbolTable0> tag but keeps [SymbolArray] and its header.
    o.insert(o.end(), b.begin() + static_cast<long>(tag + 14), b.begin() + static_cast<long>(head + 12));
    for (uint32_t i = 0; i < count; ++i) {
        auto r = b.begin() + static_cast<long>(head + 12 + 36 * i);
        // Only the last 4 of the 36 bytes are dropped, the text store reference that is stored as
        // zero anyway, so no symbol data is lost.
        o.insert(o.end(), r, r + 32);
    }
    o.insert(o.end(), b.begin() + static_cast<long>(head + 12 + 36 * count), b.end());
    WriteFile(old, o);

    KvLookupTable fromNew(10, 5), fromOld(10, 5);
    ASSERT_EQ(LoadTable(fromNew, path), 0);
    ASSERT_EQ(LoadTable(fromOld, old), 0);
    ASSERT_EQ(fromOld.GetSymbols().GetCount(), fromNew.GetSymbols().GetCount());
    for (int i = 0; i < fromNew.GetSymbols().GetCount(); ++i) {
        EXPECT_STREQ(fromOld.GetSymbols()[i].GetName(), fromNew.GetSymbols()[i].GetName());
        EXPECT_STREQ(fromOld.GetSymbols()[i].GetDefinition(), fromNew.GetSymbols()[i].GetDefinition());
        EXPECT_EQ(fromOld.GetSymbols()[i].xref, fromNew.GetSymbols()[i].xref);
    }
}

TEST_F(ArchiveTest, DamagedImagesAreRefusedAndLeaveAnEmptyTable)
{
    Fill();
    std::string path = TempPath("lookup5.bin"), bad = TempPath("lookup5bad.bin");
    ASSERT_EQ(StoreTable(table, path), 0);
    std::vector<unsigned char> good = ReadFile(path);
    std::string text(good.begin(), good.end());
    // This is the offset of the first symbol record, whose name offset comes first; its chain is
    // 20 bytes in and its scope 24. Likewise xref points to the first cross reference, with the
    // link 12 bytes in.
    size_t sym = text.find("<SymbolTable0>") + 14 + 13 + 12;
    size_t xref = text.find("[XrefArray]") + 11 + 12;

    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        size_t truncate;
        int code;
    } cases[] = {
        {"frame", 1, 'k', 0, kStreamErrorObjectName},
        {"no scopes", 15, 0, 0, kStreamErrorDamaged},
        {"text length past the end", 27, 0x7FFFFFF0, 0, kStreamErrorDamaged},
        {"symbol name outside the texts", sym, 0x10000, 0, kStreamErrorDamaged},
        {"symbol chain outside the store", sym + 20, 5000, 0, kStreamErrorDamaged},
        {"symbol scope outside the table", sym + 24, 77, 0, kStreamErrorDamaged},
        {"link outside the store", xref + 12, 999, 0, kStreamErrorDamaged},
        {"truncated", 0, 0, 40, -1},
        {"empty", 0, 0, good.size(), kStreamErrorOpenBracket},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> b = good;
        // A truncating case ignores its offset. The case at offset 1 changes a single byte,
        // turning [Kv into [kv, while the others overwrite a whole four-byte number. A code of -1
        // accepts any error.
        if (c.truncate) {
            b.resize(b.size() - c.truncate);
        } else if (c.at == 1) {
            b[1] = static_cast<unsigned char>(c.value);
        } else {
            for (int i = 0; i < 4; ++i)
                b[c.at + static_cast<size_t>(i)] = static_cast<unsigned char>(c.value >> (8 * i));
        }
        WriteFile(bad, b);
        KvLookupTable t(10, 5);
        int code = LoadTable(t, bad);
        if (c.code < 0) {
            EXPECT_NE(code, 0) << c.what;
        } else {
            EXPECT_EQ(code, c.code) << c.what;
        }
        // Some images are read a good way before the damage is met, so the load has to drop what
        // it already took in, or the table would be left half filled.
        EXPECT_EQ(t.GetSymbols().GetCount(), 0) << c.what;
        EXPECT_EQ(t.GetTexts().GetUsed(), 0u) << c.what;
    }
}

// Records of one file share one copy of its name in memory; the stored image still gives every
// record its own copy, laid out as name, file name, definition, and a table loaded from it stores
// the same bytes. A file name set on a record that shares leaves the others as they were.
TEST_F(ArchiveTest, SharedFileNamesAreStoredAsOwnCopies)
{
    std::string x = "NA 1", y = "NB R4", z = "NC 2", w = "ND 3";
    table.Define(x.data(), 0, 1, "LONG/FOLDER/MAIN.KAS", 0, SYMKIND_PLAIN, 0);
    SymbolName* sy = table.Define(y.data(), 0, 2, "LONG/FOLDER/MAIN.KAS", 0, SYMKIND_PLAIN, 0);
    table.Define(z.data(), 1, 3, "INC.KAS", 0, SYMKIND_PLAIN, 0);
    SymbolName* sw = table.Define(w.data(), 1, 4, "INC.KAS", 0, SYMKIND_PLAIN, 0);
    std::string m = "MAC";
    SymbolName* mac = table.Define(m.data(), 1, 5, "INC.KAS", 0, SYMKIND_MACRO, 0);
    ASSERT_NE(mac, nullptr);
    ASSERT_NE(sw, nullptr);
    ASSERT_TRUE(table.AppendToDefinition(mac, "(", true));
    ASSERT_TRUE(table.AppendToDefinition(mac, "", true));
    ASSERT_TRUE(table.AppendToDefinition(mac, "NOP\n", false));
    // Own copies would take "NA\0" + 21 + "1\0", "NB\0" + 21 + "R4\0", "NC\0" + 8 + "2\0", "ND\0" +
    // 8 + "3\0", "MAC\0" + 8 + "(\0NOP\n\0".
    const uint32_t ownCopies = 26 + 27 + 13 + 13 + 4 + 8 + 7;
    // Own copies come to 98 bytes. The second use of the long name saves 21, and the second and
    // third use of INC.KAS save 8 each, which leaves 61.
    EXPECT_EQ(table.GetTexts().GetUsed(), ownCopies - 21 - 8 - 8);
    EXPECT_STREQ(sy->GetFileName(), "LONG/FOLDER/MAIN.KAS");
    EXPECT_STREQ(mac->GetFileName(), "INC.KAS");
    EXPECT_STREQ(mac->GetDefinition(), "(");

    // Writing over the shared copy would rename NC and MAC as well. The record keeps just the two
    // characters of AB as its room, so the longer name set next is cut to OT.
    table.SetDefinitionFile(sw, "AB");
    EXPECT_STREQ(sw->GetFileName(), "AB");
    EXPECT_STREQ(mac->GetFileName(), "INC.KAS");
    table.SetDefinitionFile(sw, "OTHER.KAS");
    EXPECT_STREQ(sw->GetFileName(), "OT"); // cut to the room the first name left

    std::string first = TempPath("lookup6.bin"), second = TempPath("lookup6again.bin");
    ASSERT_EQ(StoreTable(table, first), 0);
    KvLookupTable loaded(10, 5);
    ASSERT_EQ(LoadTable(loaded, first), 0);
    EXPECT_EQ(loaded.GetTexts().GetUsed(), ownCopies);
    const char* files[] = {"LONG/FOLDER/MAIN.KAS", "LONG/FOLDER/MAIN.KAS", "INC.KAS", "OT", "INC.KAS"};
    const int32_t rooms[] = {20, 20, 7, 7, 7};
    const char* definitions[] = {"1", "R4", "2", "3", "("};
    ASSERT_EQ(loaded.GetSymbols().GetCount(), 5);
    int32_t at = 0;
    for (int i = 0; i < 5; ++i) {
        const SymbolName& s = loaded.GetSymbols()[i];
        const SymbolName& o = table.GetSymbols()[i];
        // Each record must begin where the one before ended: NA takes 3 + 21 + 2 bytes, so NB
        // starts at 26, and the others follow at 53, 66 and 79.
        EXPECT_EQ(s.name, at) << i;
        EXPECT_STREQ(s.GetName(), o.GetName()) << i;
        EXPECT_EQ(s.file, static_cast<int32_t>(std::strlen(s.GetName()) + 1)) << i;
        EXPECT_STREQ(s.GetFileName(), files[i]) << i;
        // The room is that of the name first given, not of the present one: ND has OT in a space
        // of 7 characters, and its definition still begins at 3 + 7 + 1 = 11.
        EXPECT_EQ(s.definition, s.file + rooms[i] + 1) << i;
        EXPECT_STREQ(s.GetDefinition(), definitions[i]) << i;
        // The distance is compared and not the offset itself, since giving every record its own
        // file name moves the definition relative to the name.
        EXPECT_EQ(s.trackedEnd - s.definition, o.trackedEnd - o.definition) << i;
        at = s.name + s.definition + static_cast<int32_t>(std::strlen(definitions[i]) + 1);
    }
    // A cut name keeps the rest of the room it was written over, as a write in place leaves it.
    EXPECT_STREQ(loaded.GetTexts().TextAt(loaded.GetSymbols()[3].name + loaded.GetSymbols()[3].file + 3), ".KAS");
    // The macro's definition is "(" with its terminator, so the untracked text starts two bytes
    // after it.
    EXPECT_STREQ(loaded.GetTexts().TextAt(loaded.GetSymbols()[4].name + loaded.GetSymbols()[4].definition + 2),
                 "NOP\n");
    ASSERT_EQ(StoreTable(loaded, second), 0);
    EXPECT_EQ(ReadFile(first), ReadFile(second));
}
