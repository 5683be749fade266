/*
 * Prepares a compiler, a symbol manager and a temporary folder for each test, and removes them
 * afterwards. Tests compile a small source into that folder and declare IEC symbols in sm through
 * short helpers that return the symbol manager's result. A free function then finds instruction
 * addresses in the compiled image, so it needs a compile first.
 */
#include "DataViewsFixture.h"
#include "platform/win/KvByteOrder.h"
#include "compiler/isa/InstructionSet.h"
#include "compiler/ProgSpaceStr.h"
#include "compiler/ProgSpaceClass.h"

#include "kvutils/KvMsgTable.h"

#include <cstdlib>
#include <filesystem>

void CompiledSymbolsTest::SetUp() {
    std::string abbr;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbr));
    KvSymbolAnalyser::LoadErrorTexts();
    NewCompileResults();
    compiler = new TestCompiler(NullCompiler::UseLib::Never);
    SetSymbolTables(&sm);
    // mkdtemp writes the final name over the X characters, so this must be a writable array, not a
    // pointer to a literal.
    char tmpl[] = "/tmp/korvel-dataviews-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr) << "no temporary folder";
    dir = tmpl;
}

void CompiledSymbolsTest::TearDown() {
    // sm is a member and dies with the test, so the global pointer to it is cleared first.
    SetSymbolTables(nullptr);
    delete compiler;
    compiler = nullptr;
    FreeCompileResults();
    std::filesystem::remove_all(dir);
    // These hooks are static and would otherwise carry over into the next test.
    KvDataViewsHost::IsIecProject = nullptr;
    KvDataViewsHost::GetCurrentPlc = nullptr;
}

::testing::AssertionResult CompiledSymbolsTest::Compile(const std::string& declarations, bool iec,
                                                        int cpuType) {
    // The process is appended directly, so declarations must end with a line break: "INT x" would
    // run into "xP 0".
    return CompileSource(declarations + "P 0\nE\n", iec, cpuType);
}

::testing::AssertionResult CompiledSymbolsTest::CompileSource(const std::string& source, bool iec, int cpuType) {
    return compiler->CompileMainFile(dir, "#program T\n" + source, cpuType, iec);
}

int CompiledSymbolsTest::Global(const char* name, const char* type, int flags) {
    return sm.AddSimpleType(true, skInstance, 1, "main.st", nullptr, nullptr, nullptr, type, name, 0, flags);
}

int CompiledSymbolsTest::GlobalArray(const char* name, const char* type, std::vector<std::int32_t> ranges,
                                     int flags) {
    // ranges holds two bounds per dimension, so four values declare two dimensions.
    return sm.AddArray(true, skInstance, 1, "main.st", nullptr, nullptr, ranges.data(),
                       int(ranges.size() / 2), nullptr, type, name, 0, flags);
}

int CompiledSymbolsTest::Type(const char* name, const char* type) {
    return sm.AddSimpleType(true, skDeclaration, 1, "main.st", nullptr, nullptr, nullptr, type, name, 0, 0);
}

int CompiledSymbolsTest::ArrayType(const char* name, const char* type, std::vector<std::int32_t> ranges) {
    return sm.AddArray(true, skDeclaration, 1, "main.st", nullptr, nullptr, ranges.data(),
                       int(ranges.size() / 2), nullptr, type, name, 0, 0);
}

int CompiledSymbolsTest::Structure(const char* name,
                                   std::vector<std::pair<const char*, const char*>> members) {
    const int id = sm.DeclareStructure(0, name, 1, "main.st", nullptr, nullptr);
    // Members are attached through id, so the structure is declared before them and closed after
    // the last. A refused member is reported by name and the loop goes on.
    for (const auto& [member, type] : members)
        EXPECT_GE(sm.AddSimpleType(false, skStructMember, 1, "main.st", nullptr, nullptr, nullptr, type,
                                   member, id, 0),
                  0)
            << member;
    sm.EndDefineMembers(id);
    return id;
}

int CompiledSymbolsTest::Alias(const char* name, const char* target, const char* type) {
    return sm.DefineAlias(0, name, 1, "main.st", nullptr, target, type);
}

std::uint32_t ProcessInstructionAddress(int n, int cpuType) {
    const ProgSpaceStr& p = *ProgSpaceClass::GetProgSpace();
    // Word 5 leads to a big-endian address in the image, and that is where decoding starts.
    std::uint32_t pc = KvLoadBE16(p.image + p.Word(5));
    for (int i = 0; i < n; ++i) {
        DecodedInstruction d;
        // Instructions vary in length, so the n before the wanted one are decoded in turn. cpuType
        // should match the one compiled for; with n = 0 nothing is decoded.
        if (DecodeInstruction(p.image + pc, kProgramImageSize - pc, cpuType, d) != DecodeStatus::Ok)
            return 0;
        pc += std::uint32_t(d.length);
    }
    return pc;
}
