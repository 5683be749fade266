/*
 * Drives the compiler in two ways for tests: ReadAll steps through a source line by line and
 * returns a transcript, while CompileMainFile runs a whole compile and turns the reports into a
 * test result. Both rely on the messages TestCompiler records, and the transcript names them by id
 * through MessageIds. The message table must be loaded first, since ids are found by comparing
 * texts.
 */
#include "CompilerTestHost.h"

#include "compiler/CompileResults.h"
#include "kvutils/KvMsgTable.h"

#include <cstring>
#include <fstream>

std::vector<int> TestCompiler::MessageIds() const
{
    std::vector<int> ids;
    for (const Message& m : messages) {
        int found = -1;
        // The whole text must be equal and the lowest id from 2000 to 2229 wins. A text with no
        // equal entry gives -1, so the result stays index for index with messages.
        for (int id = 2000; id < 2230 && found < 0; ++id) {
            if (GetMsgStr(id) == m.text)
                found = id;
        }
        ids.push_back(found);
    }
    return ids;
}

void CompilerTest::SetUp()
{
    std::string abbr;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbr));
    NewCompileResults();
    compiler = new TestCompiler;
}

void CompilerTest::TearDown()
{
    // The compiler goes before the compile results it was created after.
    delete compiler;
    compiler = nullptr;
    FreeCompileResults();
}

std::string CompilerTest::DataDir(const std::string& sub)
{
    return std::string(KORVEL_TEST_DATA_DIR) + "/compiler/" + sub;
}

std::vector<std::string> CompilerTest::ReadAll(const std::string& mainFile)
{
    std::vector<std::string> out;
    size_t seen = 0;
    // Appends only messages not yet listed, as seen survives between calls. Calling it after each
    // step puts a message ahead of the line that step delivers.
    auto flush = [&] {
        std::vector<int> ids = compiler->MessageIds();
        for (; seen < ids.size(); ++seen)
            out.push_back("M " + std::to_string(ids[seen]));
    };
    if (!compiler->OpenMainSource(mainFile.c_str())) {
        flush();
        return out;
    }
    char line[Compiler380::kLineSize];
    // Bounds the loop, so that a reader that never reports its end cannot hang the test.
    for (int guard = 0; guard < 10000; ++guard) {
        int rc = compiler->ReadNextLine(line, 255);
        flush();
        // A zero result alone does not end the reading; the compiler must also have stopped
        // compiling. A nonzero result only skips the line.
        if (rc == 0 && !compiler->IsCompiling())
            break;
        if (rc)
            continue;
        // Taken before the directive and substitution steps, so the label is that of the line as
        // it was read.
        int lineNo = compiler->m_nCurLine, file = compiler->m_nCurFile;
        char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == 0)
            continue;
        // A '#' line that ProcessDirective declines falls through and is substituted like any
        // other.
        if (*p == '#' && compiler->ProcessDirective(p, 255)) {
            flush();
            continue;
        }
        int s = compiler->SubstituteLine(line, sizeof line);
        flush();
        if (s == 0)
            continue;
        out.push_back(std::to_string(file) + ":" + std::to_string(lineNo) + " " + line);
    }
    return out;
}

::testing::AssertionResult TestCompiler::CompileMainFile(const std::string& dir, const std::string& source,
                                                        int cpuType, bool iec)
{
    std::ofstream(dir + "/main.kas", std::ios::binary) << source;
    // The verdict covers this compile alone; notes and progressPosts are not reset and keep adding
    // up.
    messages.clear();
    m_bIecProject = iec;
    m_CpmOptions.type = cpuType;
    SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
    SetIncludeDirs(dir.c_str());
    mainFile = dir + "/main.kas";
    CompileProgram(nullptr, 0, nullptr);
    if (messages.empty())
        return ::testing::AssertionSuccess();
    std::string all;
    for (const Message& m : messages)
        all += std::to_string(m.line) + ": " + m.text + "\n";
    return ::testing::AssertionFailure() << all;
}
