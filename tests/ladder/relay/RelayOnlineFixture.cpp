/*
 * Compiles a ladder source in a temporary folder of its own and hands the compiler to the watch
 * objects, which reach it through a static pointer. Compile must run before a test looks up code
 * addresses by path, while Number lets a test set the elements' addresses by hand instead.
 * TearDown undoes the set-up and also runs for tests that never called Compile.
 */
#include "RelayOnlineFixture.h"

#include "compiler/CompileResults.h"
#include "plccomm/TKvWatchObject.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

void RelayOnlineTest::TearDown() {
    // Cleared first, as the raw pointer would otherwise outlive the compiler freed next.
    TKvWatchObject::Compiler = nullptr;
    compiler.reset();
    FreeCompileResults();
    if (!dir.empty())
        std::filesystem::remove_all(dir);
    RelayTest::TearDown();
}

void RelayOnlineTest::Compile(const std::string& text) {
    char tmpl[] = "/tmp/korvel-relay-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr) << "no temporary folder";
    dir = tmpl;
    path = dir + "/main.kas";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // compiler reads it.
    std::ofstream(path, std::ios::binary) << text;
    NewCompileResults();
    compiler = std::make_unique<TestCompiler>();
    compiler->m_CpmOptions.type = 4;
    compiler->SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
    compiler->SetIncludeDirs(dir.c_str());
    compiler->mainFile = path;
    ASSERT_EQ(compiler->CompileProgram(nullptr, 0, nullptr), 0)
        << (compiler->messages.empty() ? std::string() : compiler->messages[0].text);
    for (const auto& m : compiler->messages)
        ADD_FAILURE() << "line " << m.line << ": " << m.text;
    TKvWatchObject::Compiler = compiler.get();
}

void RelayOnlineTest::Number(RelayDiagram& diagram, const std::vector<short>& addresses) {
    std::size_t k = 0;
    for (int i = 0; i < diagram.Objects().GetCount(); ++i) {
        RelayObject* e = diagram.Objects()[i];
        if (e->Row && k < addresses.size())
            e->TraceIndex = addresses[k++];
    }
}

RelayObject* RelayOnlineTest::AtLine(RelayDiagram& diagram, int line) {
    for (int i = 0; i < diagram.Objects().GetCount(); ++i) {
        if (diagram.Objects()[i]->LineNumber == line)
            return diagram.Objects()[i];
    }
    return nullptr;
}

std::string Rungs(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "LD X0." + std::to_string(i % 8) + "\nWR Y0." + std::to_string(i % 8) + "\n";
    return text;
}
