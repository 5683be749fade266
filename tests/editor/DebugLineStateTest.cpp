// The editors' shared debug-line state without windows: line-state bits from the trace table of a
// program built by the compiler and from the debugger's conditions, the handlers, and the stored traps
// (moved by edits, taken from a text, applied, restored, and their desktop section "syndebug").
#include "compiler/CompileResults.h"
#include "editor/TxSynDebugInfo.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "projects/KvMainFileEditorMessages.h"
#include "support/CompilerTestHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Stands in for an editor window and counts repaints instead of drawing. The two refresh paths can
// be told apart through it: a direct refresh raises `repaints`, a posted one goes to the form
// given by GetParentWindow and leaves the count alone.
struct FakeEditor : IKvDebugLineEditor {
    FakeEditor(std::string file, HWND window) : file(std::move(file)), window(window) {}
    std::string GetDebugFileName() const override { return file; }
    HWND GetParentWindow() const override { return window; }
    void RepaintDebugLines() override { ++repaints; }
    std::string file;
    HWND window;
    int repaints = 0;
};

// Each field feeds one getter, so a test can put the condition into any state without a debugger.
// The defaults describe an enabled condition that stands at its line, with no slot and no other
// mark.
struct FakeCondition : IKvBreakCondition {
    bool atLine = true;
    std::uint32_t slotMask = 0;
    bool notLaid = false;
    bool moved = false;
    std::uint16_t flags = LocationEnabled;
    KvCompactTrapObject copy;
    bool IsAtLine() const override { return atLine; }
    std::uint32_t GetSlotMask() const override { return slotMask; }
    bool IsNotLaid() const override { return notLaid; }
    bool IsLineMoved() const override { return moved; }
    std::uint16_t GetLocationFlags() const override { return flags; }
    std::unique_ptr<KvCompactTrapObject> MakeCompactObject() const override {
        // The caller owns the result, so it gets a fresh object each time and `copy` stays as the
        // test set it.
        return std::make_unique<KvCompactTrapObject>(copy);
    }
};

std::unique_ptr<KvCompactTrapObject> Trap(const std::string& file, int line, std::uint32_t owner = 0) {
    auto trap = std::make_unique<KvCompactTrapObject>();
    trap->FileName = file;
    trap->Line = line;
    trap->OwnerWindow = owner;
    return trap;
}

// Gives the trap a context path, outermost name first. A plain Trap leaves ContextNames without a
// value, which is a different state from a list and decides how RestoreTraps looks for the trap's
// window.
std::unique_ptr<KvCompactTrapObject> ContextTrap(const std::string& file, int line,
                                                 std::vector<KvContextName> names) {
    auto trap = Trap(file, line);
    trap->ContextNames = std::move(names);
    return trap;
}

// Reduces the stored traps to their line numbers in store order, so one comparison shows which
// were kept, moved or dropped.
std::vector<int> Lines(const TxSynDebugInfo& info) {
    std::vector<int> lines;
    for (const auto& trap : info.GetStoredTraps())
        lines.push_back(trap->Line);
    return lines;
}

// The section as the desktop's writer leaves it, and read back by a reader in lower-case mode.
std::string Stored(const TxSynDebugInfo& info) {
    const fs::path path = fs::temp_directory_path() / ("korvel-syndebug-" + std::to_string(::getpid()));
    {
        // The stream must be closed before the file is read back, hence the inner block. Its state
        // is checked while it still exists, so a failed write shows up here and not as a puzzling
        // text difference.
        KvOFStream out(path.string());
        info.StoreTraps(out);
        EXPECT_EQ(out.GetState(), 0u);
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(path);
    return text;
}

// ASSERT_TRUE leaves only this helper when it fails; the calling test goes on, and its own checks
// on the traps then fail as well.
void Load(TxSynDebugInfo& info, const std::string& text) {
    SectionFileTokenizer in;
    ASSERT_TRUE(in.OpenText(text.data(), text.size()));
    in.GetTokenizer()->LowerCaseMode(true);
    info.LoadTraps(in);
}

// Gives each test its own directory, its own `info` without handlers and the compiler of the base
// fixture. A test that needs a trace table sets `main` and calls Compile first; the others work
// with handlers and stored traps alone.
class DebugLineState : public CompilerTest {
protected:
    void SetUp() override {
        CompilerTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "korvel-debugline-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X characters, so it needs the string's own
        // buffer and `dir` can be taken only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        fs::remove_all(dir);
        CompilerTest::TearDown();
    }
    // The program built as the environment builds it; the number of errors.
    int Compile(const std::string& source) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the source before the compiler opens it.
        std::ofstream(main, std::ios::binary) << source;
        compiler->SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        compiler->SetIncludeDirs(dir.c_str());
        compiler->mainFile = main;
        return compiler->CompileProgram(nullptr, 0, nullptr);
    }

    std::string dir;
    // Must hold the full path before Compile runs, since Compile both writes the source there and
    // names it as the main file.
    std::string main = "";
    TxSynDebugInfo info;
};

TEST_F(DebugLineState, WithoutHandlersOnlyCodeCursorAndErrorBits) {
    main = dir + "/Main.kas";
    ASSERT_EQ(Compile("#PROGRAM DBG\nP 0\n  LD R1\n  WR R2\nE\n"), 0);
    const std::string other = dir + "/MAIN.KAS"; // the same file
    EXPECT_EQ(info.GetLineState(main, 3, nullptr, false), TxSynDebugInfo::LineCode);
    EXPECT_EQ(info.GetLineState(other, 4, nullptr, false), TxSynDebugInfo::LineCode);
    EXPECT_EQ(info.GetLineState(main, 1, nullptr, false), 0);
    info.SetCursorLine(main, 3);
    info.SetErrorLine(other, 3);
    EXPECT_EQ(info.GetLineState(main, 3, nullptr, false),
              TxSynDebugInfo::LineCode | TxSynDebugInfo::LineCursor | TxSynDebugInfo::LineError);
    EXPECT_EQ(info.GetLineState(main, 0, nullptr, false), 0);
    EXPECT_EQ(info.GetLineState("", 3, nullptr, false), 0);
    EXPECT_EQ(info.GetLineState(main + "x", 3, nullptr, false), 0);
    // Without a handler each request falls back to a neutral answer: 0, null or false. Callers can
    // therefore ask before a debugger has connected itself.
    EXPECT_EQ(info.AddBreakCondition(main, 3, nullptr, nullptr, 0, "", false), 0);
    EXPECT_EQ(info.GetBreakCondition(main, 3, nullptr), nullptr);
    EXPECT_FALSE(info.EditBreakCondition(nullptr));
    EXPECT_FALSE(info.AskAfterBreak());
    EXPECT_EQ(info.StoreTrapsOfText(nullptr), 0);
}

TEST_F(DebugLineState, SourceLinesOfATranslatedFileAndGoingThere) {
    main = dir + "/main.kas";
    ASSERT_EQ(Compile("#PROGRAM SRC\n#srcfile 'Pou.st'\nP 0\n#srcline 3\n  LD R10\n#srcline 4\n  WR R11\nE\n"), 0);
    EXPECT_TRUE(info.LineHasCode("POU.ST", 3, true));
    EXPECT_TRUE(info.LineHasCode("Pou.st", 4, true));
    EXPECT_FALSE(info.LineHasCode("Pou.st", 5, true));
    EXPECT_FALSE(info.LineHasCode("Pou.st", 3, false));
    EXPECT_TRUE(info.LineHasCode(main, 5, false));

    platform::HeadlessWindowLayer windows;
    std::vector<std::pair<std::string, LPARAM>> asked;
    // The file name arrives as a character pointer in wParam and the line in lParam. Storing the
    // name as a string copies it, so the later comparison does not depend on how long the sender
    // keeps its buffer.
    windows.AddForm("editor", [&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (msg == WM_KV_OPEN_FILE_AT_LINE)
            asked.push_back({reinterpret_cast<const char*>(wParam), lParam});
        return 1;
    });
    info.GotoSourceLine(main, 7);
    info.GotoSourceLine(main, 2);          // no code there
    info.GotoSourceLine(dir + "/x.kas", 5); // not compiled
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, LPARAM>>{{"Pou.st", 4}}));
}

TEST_F(DebugLineState, ConditionBitsFollowTheDebuggersCondition) {
    FakeCondition condition;
    info.OnGetCondition = [&](const std::string& file, int line, IKvBreakCondition*& found, const KvInstanceContext*) {
        if (file == "a.kas" && line == 7)
            found = &condition;
    };
    struct Row {
        bool atLine;
        std::uint32_t slot;
        bool notLaid, moved;
        std::uint16_t flags;
        std::uint16_t bits;
    };
    // No program is compiled here, so the bits come from the condition alone. Being at the line
    // gives 0x0010, otherwise 0x0008. Slot mask 4 adds 0x0040, while a condition not laid and
    // without a slot adds 0x0080. Flags of 0 add 0x0400 to the 0x0010.
    const Row rows[] = {
        {true, 0, false, false, 0x0001, 0x0010},
        {false, 0, false, false, 0x0001, 0x0008},
        {true, 4, true, false, 0x0001, 0x0050},  // a slot wins over the not-laid mark
        {true, 0, true, false, 0x0001, 0x0090},
        {true, 0, false, true, 0x0021, 0x0310},
        {true, 0, false, false, 0x0000, 0x0410},
    };
    for (const Row& r : rows) {
        condition.atLine = r.atLine;
        condition.slotMask = r.slot;
        condition.notLaid = r.notLaid;
        condition.moved = r.moved;
        condition.flags = r.flags;
        EXPECT_EQ(info.GetLineState("a.kas", 7, nullptr, false), r.bits) << r.bits;
    }
    EXPECT_EQ(info.GetLineState("a.kas", 8, nullptr, false), 0);
    EXPECT_EQ(info.GetBreakCondition("a.kas", 7, nullptr), &condition);

    std::vector<int> added;
    // The handler answers through `result`, and AddBreakCondition must pass that 5 on to its
    // caller.
    info.OnAddCondition = [&](const std::string&, int line, int& result, const KvInstanceContext*, KvTrapLocation*,
                              int, const std::string&, bool) {
        added.push_back(line);
        result = 5;
    };
    EXPECT_EQ(info.AddBreakCondition("a.kas", -1, nullptr, nullptr, 0, "", false), 5);
    EXPECT_EQ(info.AddBreakCondition("a.kas", 3, nullptr, nullptr, 0, "", false), 5);
    EXPECT_EQ(info.AddBreakCondition("a.kas", 0, nullptr, nullptr, 0, "", false), 0);
    EXPECT_EQ(info.AddBreakCondition("a.kas", -2, nullptr, nullptr, 0, "", false), 0);
    EXPECT_EQ(info.AddBreakCondition("", 3, nullptr, nullptr, 0, "", false), 0);
    EXPECT_EQ(added, (std::vector<int>{-1, 3}));
}

TEST_F(DebugLineState, StateChangesAndPostedRefreshes) {
    platform::HeadlessWindowLayer windows;
    std::vector<std::pair<int, int>> changes;
    info.OnStateChanged = [&](TxSynDebugInfo&, int from, int to) { changes.push_back({from, to}); };
    // Only a real change is reported. Neither this call nor the repeated 3 reaches the handler,
    // which leaves the single step from 1 to 3.
    info.SetDebugState(1);
    info.SetDebugState(3);
    info.SetDebugState(3);
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{1, 3}}));

    const HWND formA = windows.AddForm("a"), formB = windows.AddForm("b");
    FakeEditor a("a.kas", formA), b("b.kas", formB);
    info.AddEditor(&a);
    // Adding the same editor again must not list it twice, or each refresh would reach it twice.
    info.AddEditor(&a);
    info.AddEditor(&b);
    EXPECT_EQ(info.GetEditorCount(), 2);
    EXPECT_EQ(info.FindEditor("A.KAS"), &a);
    EXPECT_EQ(info.FindInspectorText(formB), &b);
    EXPECT_EQ(info.FindInspectorText(0), nullptr);
    // With false the editors repaint at once, through the call; with true a message is posted to
    // each editor's form instead.
    info.RefreshEditors(false);
    EXPECT_EQ(a.repaints + b.repaints, 2);
    info.RefreshFile("A.KAS", 7, true);
    // A negative line is sent as 0, the same value the refresh of all editors posts, while 7 goes
    // out unchanged.
    info.RefreshFile("a.kas", -3, true);
    info.RefreshEditors(true);
    windows.DeliverPosted();
    std::vector<std::tuple<HWND, UINT, WPARAM>> posted;
    for (const auto& d : windows.Deliveries())
        posted.push_back({d.form, d.msg, d.wParam});
    EXPECT_EQ(posted, (std::vector<std::tuple<HWND, UINT, WPARAM>>{{formA, 33871, 7}, {formA, 33871, 0},
                                                                   {formA, 33871, 0}, {formB, 33871, 0}}));
    // Still the two repaints from the direct refresh: the posted messages went to forms that do
    // not pass them on to the fake editors.
    EXPECT_EQ(a.repaints + b.repaints, 2);
    info.SetErrorLine("b.kas", 4);
    info.RemoveEditor(&b); // takes the error mark with it
    EXPECT_EQ(info.GetErrorLine(), -1);
    EXPECT_EQ(info.FindEditor("b.kas"), nullptr);
}

TEST_F(DebugLineState, EditsMoveAndDropStoredTrapsOfTheirFileOnly) {
    FakeEditor a("a.kas", 11);
    info.AddEditor(&a);
    for (int line : {5, 11, 15})
        info.AddStoredTrap(Trap("A.kas", line));
    info.AddStoredTrap(Trap("b.kas", 15));
    int conditionsChanged = 0;
    info.OnConditionsChanged = [&](TxSynDebugInfo&, const std::string& file, int, int) {
        EXPECT_EQ(file, "a.kas");
        ++conditionsChanged;
    };
    info.LinesDeleted("a.kas", 10, 3);
    EXPECT_EQ(Lines(info), (std::vector<int>{5, 12, 15}));
    EXPECT_FALSE(info.GetStoredTraps()[0]->LineMoved);
    EXPECT_TRUE(info.GetStoredTraps()[1]->LineMoved);
    EXPECT_FALSE(info.GetStoredTraps()[2]->LineMoved);
    EXPECT_EQ(conditionsChanged, 0);
    EXPECT_EQ(a.repaints, 1);

    // The debugger moved conditions: it is told, and the editors repaint once more.
    info.OnLinesInsertedInFile = [](const std::string&, int, bool& changed, int) { changed = true; };
    // The line named in the call moves too: inserting two lines at 5 takes 5 to 7 and 12 to 14,
    // while the trap of b.kas stays on 15.
    info.LinesInserted("a.kas", 5, 2);
    EXPECT_EQ(Lines(info), (std::vector<int>{7, 14, 15}));
    EXPECT_EQ(conditionsChanged, 1);
    // One repaint from the deletion and two from this insertion.
    EXPECT_EQ(a.repaints, 3);
}

TEST_F(DebugLineState, TrapsOfATextAreStoredAndMovedToANewWindow) {
    FakeEditor inspector("pou.st", 40);
    std::vector<std::unique_ptr<FakeCondition>> conditions;
    for (int line : {3, 0, 9}) {
        auto c = std::make_unique<FakeCondition>();
        c->atLine = line > 0;
        c->copy = *Trap("pou.st", line, 40);
        conditions.push_back(std::move(c));
    }
    // The conditions are handed out one at a time until the answer is null. This ends only because
    // OnRemoveCondition erases the front one each time; otherwise the same condition would be
    // offered for ever.
    info.OnNextTextCondition = [&](IKvDebugLineEditor* text, IKvBreakCondition*& condition) {
        EXPECT_EQ(text, &inspector);
        condition = conditions.empty() ? nullptr : conditions.front().get();
    };
    info.OnRemoveCondition = [&](IKvBreakCondition* condition, int) {
        ASSERT_EQ(condition, conditions.front().get());
        conditions.erase(conditions.begin());
    };
    EXPECT_EQ(info.StoreTrapsOfText(&inspector), 2);
    EXPECT_TRUE(conditions.empty());
    EXPECT_EQ(Lines(info), (std::vector<int>{3, 9}));
    // Belongs to window 41, so moving the traps of window 40 must leave it in the store.
    info.AddStoredTrap(Trap("other.st", 4, 41));

    std::vector<std::pair<int, std::string>> restored;
    info.OnRebuildCondition = [](const KvCompactTrapObject& trap, KvInstanceContext*, KvTrapLocation*) {
        auto c = std::make_unique<FakeCondition>();
        c->copy = trap;
        return trap.Line == 9 ? nullptr : std::unique_ptr<IKvBreakCondition>(std::move(c)); // 9 no longer compiles
    };
    info.OnConditionRestored = [&](std::unique_ptr<IKvBreakCondition> c, const std::string& text, int number) {
        restored.push_back({static_cast<FakeCondition&>(*c).copy.Line, text + std::to_string(number)});
    };
    std::vector<int> asked;
    // The callback answers through its reference arguments: the text and number it sets reach
    // OnConditionRestored, which joins them to "moved2".
    const TxSynDebugInfo::TrapCallback callback = [&](const std::string& callbackText, int line, std::string& text,
                                                      bool&, KvInstanceContext*&, KvTrapLocation*, int& number) {
        asked.push_back(line);
        text = callbackText;
        number = 2;
    };
    EXPECT_EQ(info.MoveTraps(40, 50, callback, "moved"), 1);
    EXPECT_EQ(asked, (std::vector<int>{3, 9}));
    EXPECT_EQ(restored, (std::vector<std::pair<int, std::string>>{{3, "moved2"}}));
    EXPECT_EQ(Lines(info), (std::vector<int>{4}));

    // A refusing callback restores nothing.
    auto refuse = [](const std::string&, int, std::string&, bool& accept, KvInstanceContext*&, KvTrapLocation*,
                     int&) { accept = false; };
    // The refused trap is still in the store afterwards, which is why ClearTraps then counts one.
    EXPECT_EQ(info.ApplyStoredTrap(50, *info.GetStoredTraps()[0], refuse, ""), 0);
    EXPECT_EQ(info.ClearTraps(), 1);
}

// Mixes traps found by file with traps found by context name, some with a window and some without.
// Those no resolver can place must be passed over and kept, so that the walk through the store
// comes to an end.
TEST_F(DebugLineState, RestoreKeepsTrapsNoResolverFindsAndEnds) {
    info.AddStoredTrap(Trap("lost.st", 1));
    info.AddStoredTrap(ContextTrap("", 2, {{"Main", 1}, {"Fb1", 2}}));
    info.AddStoredTrap(Trap("pou.st", 3));
    info.AddStoredTrap(ContextTrap("", 4, {{"Main", 1}, {"Fb1", 5}}));
    info.AddStoredTrap(ContextTrap("", 5, {{"Gone", 1}}));
    // Rebuilding succeeds for each trap here, so a trap that stays in the store does so only
    // because no window was found.
    info.OnRebuildCondition = [](const KvCompactTrapObject&, KvInstanceContext*, KvTrapLocation*) {
        return std::unique_ptr<IKvBreakCondition>(std::make_unique<FakeCondition>());
    };
    std::vector<std::pair<int, HWND>> applied;
    HWND window = 0;
    // The location is made before the condition is handed back, so the window noted here is the
    // one OnConditionRestored pairs with the line.
    info.OnMakeTrapLocation = [&](HWND w, const KvCompactTrapObject&) {
        window = w;
        return std::shared_ptr<KvTrapLocation>();
    };
    info.OnConditionRestored = [&](std::unique_ptr<IKvBreakCondition>, const std::string& text, int) {
        applied.push_back({std::stoi(text), window});
    };
    const TxSynDebugInfo::TrapCallback callback = [](const std::string&, int line, std::string& text, bool&,
                                                     KvInstanceContext*&, KvTrapLocation*, int&) {
        text = std::to_string(line);
    };
    std::vector<std::string> files, names;
    // A resolver returns the window for the traps it was asked about, or 0 when there is none, and
    // supplies the callback that will apply them.
    auto byFile = [&](const std::string& file, TxSynDebugInfo::TrapCallback& cb, std::string&) -> HWND {
        files.push_back(file);
        cb = callback;
        return file == "pou.st" ? 60 : 0;
    };
    auto byName = [&](const std::string& name, TxSynDebugInfo::TrapCallback& cb, std::string&) -> HWND {
        names.push_back(name);
        cb = callback;
        return name == "Fb1" ? 70 : 0;
    };
    EXPECT_EQ(info.RestoreTraps(byFile, byName), 3);
    EXPECT_EQ(applied, (std::vector<std::pair<int, HWND>>{{2, 70}, {4, 70}, {3, 60}}));
    EXPECT_EQ(names, (std::vector<std::string>{"Fb1", "Gone"})); // the second "Fb1" trap asks no more
    EXPECT_EQ(files, (std::vector<std::string>{"lost.st", "pou.st"}));
    EXPECT_EQ(Lines(info), (std::vector<int>{1, 5}));
}

TEST_F(DebugLineState, SectionReadsBackEveryFieldAndLeavesOutWhatItCannotCarry) {
    // The large numbers must be written unsigned: 0xFFFFFFF0 comes out as 4294967280 and the owner
    // 0x80000001 as 2147483649. A signed conversion would turn both negative.
    auto full = ContextTrap("/Work/Line 1/Pou.ST", 42, {{"Main", 0x10}, {"Fb1", 0xFFFFFFF0u}});
    full->Enabled = true;
    full->VariableText = "Counter";
    full->Value1Text = "R100 + 1";
    full->Value2Text = "5";
    full->PassCount = 65535;
    full->Operator = 16;
    full->JoiningCode = 0x84;
    full->UseContext = true;
    full->Action = 3;
    full->TraceToSubroutines = true;
    full->UntilReturn = true;
    full->GenerateTraceList = true;
    full->DetailList = true;
    full->LineMoved = true;
    full->OwnerWindow = 0x80000001u;
    full->LocationFlags = 0x0321;
    const KvCompactTrapObject first = *full;
    info.AddStoredTrap(std::move(full));
    // A quote would end the quoted file name early, and a bar inside a context name would split it
    // in two, since the names are joined with bars. Both traps are left out whole.
    info.AddStoredTrap(Trap("say\"hi\".st", 3));
    info.AddStoredTrap(ContextTrap("a.st", 4, {{"A|B", 1}}));
    info.AddStoredTrap(Trap("b.st", 5));
    // Four traps are in the store although only two can be written, so the last one has index 3
    // here and index 1 after reading.
    const KvCompactTrapObject last = *info.GetStoredTraps()[3];

    const std::string text = Stored(info);
    // After the location flags (0x0321 is 801) comes the count 2, then the names joined as
    // "Main|Fb1", then one number for each name, 16 for Main.
    EXPECT_NE(text.find("trap=1,\"Counter\",\"R100 + 1\",\"5\",65535,16,132,1,3,1,1,1,1,\"/Work/Line 1/Pou.ST\","
                        "42,1,2147483649,801,2,\"Main|Fb1\",16,4294967280\r\n"),
              std::string::npos)
        << text;
    TxSynDebugInfo again;
    Load(again, text);
    ASSERT_EQ(again.GetStoredTraps().size(), 2u);
    EXPECT_EQ(*again.GetStoredTraps()[0], first);
    EXPECT_EQ(*again.GetStoredTraps()[1], last);
}

TEST_F(DebugLineState, ShortNameListsAndDamagedLinesWhenReading) {
    // A.st promises three names but lists two: both are kept, with 0 for their numbers. B.st has
    // no readable line number and C.st lacks the name count, so both lines are dropped. D.st has a
    // count of 0, which leaves its context without a value.
    const std::string text = "[syndebug]\r\n"
                             "trap=1,\"\",\"\",\"\",0,0,0,1,1,0,0,0,0,\"A.st\",3,0,0,33,3,\"Main|Fb1\",16,17,18\r\n"
                             "trap=1,\"\",\"\",\"\",0,0,0,1,1,0,0,0,0,\"B.st\",x,0,0,33,0\r\n"
                             "trap=1,\"\",\"\",\"\",0,0,0,1,1,0,0,0,0,\"C.st\",7,0,0,1\r\n"
                             "trap=0,\"\",\"\",\"\",0,0,0,0,1,0,0,0,0,\"D.st\",9,0,0,1,0\r\n"
                             "[/syndebug]\r\n";
    // Reading replaces the stored traps, so this one must be gone afterwards; a text without the
    // section empties the store as well.
    info.AddStoredTrap(Trap("old.st", 1));
    Load(info, text);
    ASSERT_EQ(info.GetStoredTraps().size(), 2u);
    const KvCompactTrapObject& a = *info.GetStoredTraps()[0];
    EXPECT_EQ(a.FileName, "A.st");
    EXPECT_EQ(a.ContextNames, (std::vector<KvContextName>{{"Main", 0}, {"Fb1", 0}}));
    EXPECT_EQ(info.GetStoredTraps()[1]->FileName, "D.st");
    EXPECT_FALSE(info.GetStoredTraps()[1]->ContextNames.has_value());

    Load(info, "[other]\r\n[/other]\r\n");
    EXPECT_TRUE(info.GetStoredTraps().empty());
}

} // namespace
