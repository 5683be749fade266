// Programs built by the compiler into the compile results, sent to the simulated controller, received
// back and compared there by the controller object.
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"

#include "plccomm/CommMonitor.h"
#include "compiler/CompileResults.h"
#include "support/CompilerTestHost.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/KvPlcCommDataPort.h"
#include "compiler/KvMemoTabSpace.h"
#include "kvutils/KvMsgTable.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgSpaceStr.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

using platform::commservers::SimController;
using platform::commservers::SimServer;
namespace simaddr = platform::commservers::simaddr;

namespace {

using Bytes = std::vector<std::uint8_t>;

class CompiledPlc : public TPlcClass {
public:
    // The thread rests before this class's part goes, so no pass runs into an object being destroyed.
    ~CompiledPlc() override { GetCommThread()->PauseComm(); }
    // Polling every millisecond keeps the tests fast, while the 2000 ms limits still let an
    // operation that never finishes fail in reasonable time.
    CompiledPlc() {
        EepromTickMs = EepromPollMs = StatusPollMs = 1;
        EepromLimitMs = StatusRecoverLimitMs = FlashBusyLimitMs = OnlineChangesLimitMs = 2000;
    }
};

// A small program: two processes, a data area and a table; the large types also get memo tables.
std::string Source(int type, int dataValue = 7, const char* name = "XFER") {
    // Name and data value are parameters so that two builds can differ in identification and data
    // while the process code stays the same.
    std::string s = std::string("#PROGRAM ") + name + ", V1.3\n";
    s += "#data BYTE DV = " + std::to_string(dataValue) + ", 2, 3, 4\n";
    s += "#table BYTE[4] TB = $11, $22, $33, $44\n";
    if (type >= 5)
        s += "#memo BYTE[3] MB = 5, 6, 7\n#memo WORD MW = $1234\n";
    s += "P 0\n  LD R1\n  WR R2\n  LD R3\n  WR R4\nE\nP 3\n  LD R5\n  WR R6\nE\n";
    return s;
}

// Carries a test from source text to a connected controller: Compile fills the global compile
// results, Connect attaches the context and takes the semaphore, and the static helpers read
// either the compiled image or the simulator's memory for comparison. Compile and Connect can come
// in either order, and Compile may be repeated while connected.
class PlcCompiled : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterSimulatorOnce(); }
    void SetUp() override {
        char tmpl[] = "/tmp/korvel-xfer-XXXXXX";
        dir = mkdtemp(tmpl);
        // The simulator is one instance for the whole program, so whatever an earlier test left in
        // it has to go first.
        SimServer::Instance().Reset();
        MonitorRelease();
        NewCompileResults();
        compiler = std::make_unique<TestCompiler>();
        // Questions are answered with No unless a test sets its own responder, so a plain transfer
        // leaves the EEPROM alone.
        windows.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDNO; });
    }
    void TearDown() override {
        // The semaphore and the server are given back while the controller object still exists,
        // and only when Connect got as far as taking them.
        if (attached) {
            plc->ReleaseSemaphore(ctx);
            ctx.ReleaseServer();
        }
        plc.reset();
        SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
        compiler.reset();
        FreeCompileResults();
        std::filesystem::remove_all(dir);
    }

    // Builds the source for the central-unit type into the compile results; false with the messages
    // reported when it does not link.
    bool Compile(int type, const std::string& source) {
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // the compiler opens it.
        std::ofstream(dir + "/main.kas", std::ios::binary) << source;
        compiler->messages.clear();
        compiler->m_CpmOptions.type = type;
        compiler->SetPathMacros(
            ("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        compiler->SetIncludeDirs(dir.c_str());
        compiler->mainFile = dir + "/main.kas";
        const int errors = compiler->CompileProgram(nullptr, 0, nullptr);
        // No errors is not enough: an empty program space also counts as a failed build. The
        // message table is loaded only here, to report the messages as text.
        if (errors != 0 || GetTheProgSpace()->GetLength() == 0) {
            std::string abbr;
            LoadMessageTable(LANG_ID_ENGLISH, abbr);
            for (int id : compiler->MessageIds())
                ADD_FAILURE() << "compiler message " << id << ": " << GetMsgStr(id);
            return false;
        }
        return true;
    }
    // Connects to a simulated controller of the type and takes the channel.
    void Connect(int type) {
        // A failed ASSERT in here leaves only this helper; the test that called it runs on.
        ASSERT_EQ(plc->ConnectPort(0, 3, 1, type), 0);
        // The communication thread is paused so that its passes do not mix with the calls a test
        // makes itself.
        plc->GetCommThread()->PauseComm();
        ASSERT_TRUE(plc->AttachServer(ctx));
        ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
        attached = true;
        plc->AskRestart = false;
    }

    static ProgSpaceStr& Image() { return *ProgSpaceClass::GetProgSpace(); }
    // The compiled image as the controller's program memory holds it (header big-endian).
    static Bytes Wire() {
        // The header words are swapped in place for the copy and swapped back afterwards. Without
        // the second swap the shared image would stay in the controller's byte order for the code
        // that uses it next. The length is taken before the swap.
        ProgSpaceStr& p = Image();
        const std::uint32_t length = p.GetImageLength();
        SwapProgramHeaderWords(p.image);
        Bytes out(p.image, p.image + length);
        SwapProgramHeaderWords(p.image);
        return out;
    }
    static Bytes Tables() {
        ProgSpaceStr& p = Image();
        // Word 19 gives the size of the table space in bytes. A build without a table space yields
        // an empty vector, so the small types can be compared the same way.
        return p.tableSpace ? Bytes(p.tableSpace, p.tableSpace + p.Word(19)) : Bytes{};
    }
    static Bytes Sim(std::uint32_t address, std::size_t n) {
        Bytes out;
        SimServer::Instance().WithController(
            [&](SimController* c) { c->Peek(address, std::uint32_t(n), out); });
        return out;
    }
    static void Poke(std::uint32_t address, std::uint8_t value) {
        SimServer::Instance().WithController([&](SimController* c) { c->Poke(address, {&value, 1}); });
    }
    static bool Running() {
        bool running = false;
        // Having no controller counts as not running.
        SimServer::Instance().WithController([&](SimController* c) { running = c && c->Running(); });
        return running;
    }
    Bytes Flash(std::size_t n) {
        Bytes out(n);
        // Reads in pieces of at most 200 bytes: 450 bytes go as 200, 200 and 50. A failed piece
        // gives an empty result, which cannot equal a non-empty expectation.
        for (std::size_t at = 0; at < n; at += 200) {
            const int count = static_cast<int>(std::min<std::size_t>(200, n - at));
            if (!plc->ReadFlash(static_cast<std::uint32_t>(at), count, out.data() + at, ctx))
                return {};
        }
        return out;
    }

    platform::HeadlessWindowLayer windows;
    // Created with the fixture, before SetUp runs, and after the window layer declared above it.
    std::unique_ptr<CompiledPlc> plc = std::make_unique<CompiledPlc>();
    std::unique_ptr<TestCompiler> compiler;
    TCommContext ctx;
    // Set as the last step of taking the channel; tells TearDown that there is something to give
    // back.
    bool attached = false;
    std::string dir;
};

// A central-unit type number with the letter that the compiled image must report for it.
struct TypeCase {
    int type;
    char letter;
};

// PlcCompiled is already a Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class PlcCompiledTypes : public PlcCompiled, public ::testing::WithParamInterface<TypeCase> {};

} // namespace

// Sent, compared identical, a changed byte in each compared block found, received back whole.
TEST_P(PlcCompiledTypes, SendCompareAndReceiveTheCompiledProgram) {
    const TypeCase c = GetParam();
    ASSERT_TRUE(Compile(c.type, Source(c.type)));
    ASSERT_EQ(Image().GetTypeLetter(), c.letter);
    Connect(c.type);
    // From type 5 on, tables lie in a space of their own at simaddr::MemoTables; below that they
    // are part of the program image. The addresses further down depend on this.
    const bool large = c.type >= 5;
    ASSERT_EQ(plc->MemoTablesPresent, large);

    EXPECT_FALSE(plc->compareProgs()) << "the controller holds no program yet";
    ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    EXPECT_EQ(ctx.ReplyCode, plcerr::Ok);
    EXPECT_TRUE(plc->ProgramVerified);
    const Bytes wire = Wire();
    EXPECT_EQ(Sim(simaddr::Program, wire.size()), wire);
    const Bytes tables = Tables();
    if (large) {
        ASSERT_FALSE(tables.empty()) << "the table went into the table space";
        EXPECT_EQ(Sim(simaddr::MemoTables, tables.size()), tables)
            << "the tables image went with the program";
    }

    std::uint32_t version = 0;
    EXPECT_EQ(plc->functionProgramComparison(version, ctx), 0);
    const std::uint8_t* id = Image().GetIdBlock();
    // Three bytes of the identification block form the version, highest first: 1, 2, 3 would give
    // 0x010203.
    EXPECT_EQ(version, std::uint32_t(id[26]) << 16 | std::uint32_t(id[27]) << 8 | id[28]);

    // One changed byte in the controller per block, found with its flag.
    struct Change {
        const char* block;
        std::uint32_t address;
        std::int32_t flags;
    };
    std::vector<Change> changes;
    ProgSpaceStr& p = Image();
    // Words 3 and 5 bound the code block, and an empty block is left out. The changed byte is the
    // second one of the block.
    if (p.Word(5) > p.Word(3))
        changes.push_back({"code", simaddr::Program + p.Word(3) + 1u, 0x0080});
    // Word 11 is the start of the data block and word 12 its length; without data there is nothing
    // to change.
    if (p.Word(12) > 0)
        changes.push_back({"data", simaddr::Program + p.Word(11), 0x0400});
    changes.push_back({"identification", simaddr::Program + p.Word(1), 0x0008});
    // Entry 0 is the offset of the first table. Adding 2 passes over its length word, so that a
    // value changes and not the length.
    const std::uint32_t table = p.GetOffsetTableEntry(0);
    ASSERT_NE(table, 0u);
    changes.push_back({"table", (large ? simaddr::MemoTables : simaddr::Program) + table + 2, 0x1000});
    for (const Change& change : changes) {
        SCOPED_TRACE(change.block);
        const std::uint8_t was = Sim(change.address, 1).at(0);
        // Flipping one bit changes the byte whatever it held. It is put back after the comparison,
        // so each round must report exactly its own flag and no other.
        Poke(change.address, static_cast<std::uint8_t>(was ^ 0x01));
        EXPECT_EQ(plc->functionProgramComparison(version, ctx), change.flags);
        Poke(change.address, was);
    }
    EXPECT_EQ(plc->functionProgramComparison(version, ctx), 0);

    // Received into the compile results, which no longer hold the compiled program.
    const std::uint32_t length = GetTheProgSpace()->GetLength();
    // The image is overwritten as well, so bytes left from the compiler cannot pass for received
    // ones.
    std::memset(p.image, 0, kProgramImageSize);
    GetTheProgSpace()->Clear();
    ASSERT_TRUE(plc->receiveProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    if (c.letter == 'G')
        EXPECT_GE(GetTheProgSpace()->GetLength(), length) << "read as far as its program map reaches";
    else
        EXPECT_EQ(GetTheProgSpace()->GetLength(), length);
    EXPECT_EQ(Wire(), wire);
    EXPECT_EQ(Tables(), tables);
    EXPECT_EQ(p.tableSpace != nullptr, large);
    // The transfer set this mark; it is cleared so that it cannot account for the positive answer.
    plc->ProgramVerified = false;
    EXPECT_TRUE(plc->compareProgs());
    EXPECT_EQ(plc->functionProgramComparison(version, ctx), 0);
}

// Types 0 and 4 cover the small layout, 6 and 7 the large one; the letter becomes the suffix of
// the test name.
INSTANTIATE_TEST_SUITE_P(SmallAndLarge, PlcCompiledTypes,
                         ::testing::Values(TypeCase{0, 'A'}, TypeCase{4, 'D'}, TypeCase{6, 'C'},
                                           TypeCase{7, 'G'}),
                         [](const auto& info) { return std::string(1, info.param.letter); });

TEST_F(PlcCompiled, AProjectThatWasNeverCompiledReceivesTheControllersProgram) {
    ASSERT_TRUE(Compile(4, Source(4)));
    Connect(4);
    ASSERT_TRUE(plc->transmiteProg(ctx));
    const Bytes wire = Wire();
    // The pass's port sees the compiled program the same way: the compile results' linked program.
    KvPlcCommDataPort port(*plc);
    // The same port object is asked again after the results are cleared and must then say no, so
    // it may not keep its first answer.
    EXPECT_TRUE(port.ProgramCompiled());
    ClearCompileResults();
    ASSERT_EQ(GetTheProgSpace()->GetLength(), 0u);
    EXPECT_FALSE(port.ProgramCompiled());
    std::uint32_t version = 0;
    // -1 keeps "cannot compare" apart from 0, which means identical.
    EXPECT_EQ(plc->functionProgramComparison(version, ctx), -1) << "nothing to compare with";
    ASSERT_TRUE(plc->receiveProg(ctx));
    EXPECT_EQ(Wire(), wire);
    EXPECT_EQ(plc->functionProgramComparison(version, ctx), 0);
}

TEST_F(PlcCompiled, ARebuiltProgramDiffersInItsHeadAndIsUpdatedWhileRunning) {
    ASSERT_TRUE(Compile(6, Source(6)));
    Connect(6);
    ASSERT_TRUE(plc->transmiteProg(ctx));
    ASSERT_TRUE(plc->run(ctx));
    // Replaces the compile results while the controller goes on running the first build; name and
    // data value differ, the processes do not.
    ASSERT_TRUE(Compile(6, Source(6, 9, "XFER2")));
    plc->ProgramVerified = false;
    EXPECT_FALSE(plc->compareProgs());
    std::uint32_t version = 0;
    // The flags are tested one by one, as a rebuild may differ in further blocks.
    const std::int32_t flags = plc->functionProgramComparison(version, ctx);
    EXPECT_TRUE(flags & 0x0008) << "name";
    EXPECT_TRUE(flags & 0x0400) << "data";
    EXPECT_FALSE(flags & 0x8000) << "same map";

    ASSERT_TRUE(plc->updateProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    EXPECT_TRUE(Running()) << "running again";
    EXPECT_FALSE(plc->UpdatingProgram);
    // The image is now that of the second build, so this proves that the new program replaced the
    // old one.
    EXPECT_EQ(Sim(simaddr::Program, Wire().size()), Wire());
    EXPECT_EQ(plc->functionProgramComparison(version, ctx), 0);

    // A halted controller stays halted.
    ASSERT_TRUE(plc->halt(ctx));
    // A third build, so that the update has something to transfer while the controller is halted.
    ASSERT_TRUE(Compile(6, Source(6, 11, "XFER3")));
    ASSERT_TRUE(plc->updateProg(ctx));
    EXPECT_FALSE(Running());
    EXPECT_EQ(Sim(simaddr::Program, Wire().size()), Wire());
}

// A program for another central unit touches nothing, whichever way it is sent.
TEST_F(PlcCompiled, AnotherCentralUnitIsRefusedBeforeAnyHalt) {
    ASSERT_TRUE(Compile(6, Source(6)));
    Connect(6);
    ASSERT_TRUE(plc->transmiteProg(ctx));
    ASSERT_TRUE(plc->run(ctx));
    // Saved now, because the next Compile overwrites the image with the program for the other
    // unit.
    const Bytes before = Wire();
    ASSERT_TRUE(Compile(4, Source(4)));

    int computed = 0;
    // The callback counts its calls. The refusal has to come before the online changes are
    // computed, so the count must still be 0 after both rounds.
    plc->OnComputeChanges = [&](std::uint32_t, std::uint32_t, ProgSpaceStr&, const std::uint8_t*,
                                TOnlineChangesResult& out) {
        ++computed;
        out.Flags = TOnlineChangesResult::HaltNeeded;
    };
    for (bool online : {false, true}) {
        SCOPED_TRACE(online ? "with online changes" : "plain");
        plc->SetRequestOnlineChanges(online);
        EXPECT_EQ(plc->OnlineChangesEnabled(), online);
        // Cleared in each round, so that the status and code checked below come from this attempt.
        ctx.Status = 0;
        ctx.ReplyCode = 0;
        EXPECT_FALSE(plc->transmiteProg(ctx));
        EXPECT_EQ(ctx.Status, 255);
        EXPECT_EQ(ctx.ReplyCode, 5621u);
        EXPECT_TRUE(Running());
    }
    EXPECT_EQ(computed, 0) << "the changes are not computed for a program that cannot go";
    plc->SetRequestOnlineChanges(false);
    ctx.Status = 0;
    ctx.ReplyCode = 0;
    EXPECT_FALSE(plc->updateProg(ctx));
    EXPECT_EQ(ctx.ReplyCode, 5621u);
    EXPECT_TRUE(Running()) << "an update halts nothing either";
    EXPECT_EQ(Sim(simaddr::Program, before.size()), before);
}

// The memo tables of the build go into the controller's flash after the program.
TEST_F(PlcCompiled, MemoTablesOfTheBuildGoIntoTheFlash) {
    ASSERT_TRUE(Compile(6, Source(6)));
    const KvMemoTabSpace* memo = GetTheMemoTabSpace();
    // The image has 42 header bytes, so anything longer contains table data. MB follows as length
    // word 3, values 5, 6, 7 and a check word holding the byte sum 0 + 3 + 5 + 6 + 7 = 21 = 0x15.
    ASSERT_GT(memo->GetLength(), 42u);
    const Bytes expected(memo->m_Data, memo->m_Data + memo->GetLength());
    Connect(6);
    ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    EXPECT_EQ(Flash(expected.size()), expected);
    // The memo data follows the header: the byte array, then the word.
    EXPECT_EQ(Bytes(expected.begin() + 42, expected.begin() + 49), (Bytes{0, 3, 5, 6, 7, 0, 0x15}));
    // Read back as memo tables: the linker's header (its size little-endian) is taken.
    ASSERT_EQ(expected[0], 42);
    ASSERT_EQ(expected[1], 0);
    Bytes back(expected.size());
    // Starts as the size of the buffer and must equal the full image length after the call.
    int length = static_cast<int>(back.size());
    ASSERT_TRUE(plc->getMemoTables(back.data(), length, ctx));
    EXPECT_EQ(length, static_cast<int>(expected.size()));
    EXPECT_EQ(back, expected);

    // The flash comes after the program, so a fault there fails the whole transfer and is reported
    // with a code of its own.
    SimServer::Instance().WithController([](SimController* c) { c->InjectFlashFault(); });
    EXPECT_FALSE(plc->transmiteProg(ctx));
    EXPECT_EQ(ctx.ReplyCode, plcerr::MemoFailed);
}

// A table value is written with a new check value, never past the table's end.
TEST_P(PlcCompiledTypes, TableWritesStayInsideTheTable) {
    const TypeCase c = GetParam();
    ASSERT_TRUE(Compile(c.type, Source(c.type)));
    Connect(c.type);
    ASSERT_TRUE(plc->transmiteProg(ctx));
    std::uint32_t start = 0, length = 0;
    const std::uint32_t entry = Image().GetOffsetTableEntry(0);
    // An address inside the table is enough to find it: entry + 1 gives the table's start. The
    // length counts the 4 values without the length word and the check word.
    ASSERT_TRUE(plc->getTable(entry + 1, start, length));
    EXPECT_EQ(start, entry);
    EXPECT_EQ(length, 4u);
    // Eight bytes are compared: length word, four values, check word. The first check value is 4 +
    // 0x11 + 0x22 + 0x33 + 0x44 = 0xAE.
    const std::uint32_t at = (c.type >= 5 ? simaddr::MemoTables : simaddr::Program) + start;
    EXPECT_EQ(Sim(at, 8), (Bytes{0, 4, 0x11, 0x22, 0x33, 0x44, 0, 0xAE}));

    const std::uint8_t value[2] = {0xA1, 0xA2};
    // The offset counts values and leaves out the length word: start + 2 is the third value, found
    // at byte 4 of the dump, where 0x33 stood.
    ASSERT_TRUE(plc->setValue('T', start + 2, 0, value, 2, false, ctx));
    // Byte sum of length word and values: 4 + 0x11 + 0x22 + 0xA1 + 0xA2.
    EXPECT_EQ(Sim(at, 8), (Bytes{0, 4, 0x11, 0x22, 0xA1, 0xA2, 0x01, 0x7A}));
    // Across the table's end, or behind it: neither the table nor what follows it changes.
    const Bytes behind = Sim(at + 8, 4);
    // Two bytes at offset 3 would cover value 3 and the byte behind the last one; at offset 4 both
    // lie outside. The write must be refused as a whole, not cut short.
    for (std::uint32_t offset : {3u, 4u})
        EXPECT_FALSE(plc->setValue('T', start + offset, 0, value, 2, false, ctx)) << offset;
    EXPECT_EQ(Sim(at + 8, 4), behind);
    EXPECT_EQ(Sim(at, 8), (Bytes{0, 4, 0x11, 0x22, 0xA1, 0xA2, 0x01, 0x7A})) << "nothing written";
    const std::uint8_t one = 1;
    // With mask 0x01 only that bit is set: 0xA2 becomes 0xA3, and the check value rises by one to
    // 0x017B.
    ASSERT_TRUE(plc->setValue('T', start + 3, 0x01, &one, 1, false, ctx));
    EXPECT_EQ(Sim(at, 8), (Bytes{0, 4, 0x11, 0x22, 0xA1, 0xA3, 0x01, 0x7B}));
}

// After program and memo tables, the EEPROM question: yes programs the controller's EEPROM with the
// program, a failure there is the EEPROM failure; no leaves it.
TEST_F(PlcCompiled, TheEepromQuestionFollowsTheMemoTables) {
    ASSERT_TRUE(Compile(6, Source(6)));
    Connect(6);
    ASSERT_TRUE(plc->EepromEnabled);
    std::vector<std::string> questions;
    int answer = IDNO;
    // Takes the place of the responder from SetUp. It holds answer by reference, so changing the
    // variable later changes the reply.
    windows.SetResponder([&](HWND, const std::string& text, const std::string&, UINT) {
        questions.push_back(text);
        return answer;
    });
    ASSERT_TRUE(plc->transmiteProg(ctx));
    EXPECT_EQ(questions, std::vector<std::string>{"Perform EEPROM programming in PLC ?"});
    auto eeprom = [] {
        Bytes out;
        SimServer::Instance().WithController(
            [&](SimController* c) { out.assign(c->Eeprom().begin(), c->Eeprom().end()); });
        return out;
    };
    const Bytes wire = Wire();
    const Bytes before = eeprom();
    // The shorter of the two sizes bounds the range, so the iterator cannot run past the EEPROM
    // contents.
    EXPECT_NE(Bytes(before.begin(), before.begin() + static_cast<long>(std::min(before.size(), wire.size()))),
              wire);

    answer = IDYES;
    ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    EXPECT_EQ(ctx.ReplyCode, plcerr::Ok);
    const Bytes after = eeprom();
    // Asserted first, because the next line takes wire.size() bytes from the vector.
    ASSERT_GE(after.size(), wire.size());
    EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<long>(wire.size())), wire);

    // The answer is still Yes, so this transfer reaches the EEPROM step and fails there.
    SimServer::Instance().WithController([](SimController* c) { c->InjectEepromFault(); });
    EXPECT_FALSE(plc->transmiteProg(ctx));
    EXPECT_EQ(ctx.ReplyCode, plcerr::EepromFailed);
}
