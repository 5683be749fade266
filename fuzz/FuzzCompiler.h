// Set-up shared by the targets that drive the compiler or the project model around it.
#pragma once

#include "compiler/CompileResults.h"
#include "compiler/Compiler380.h"
#include "kvutils/KvMsgTable.h"
#include "support/NullCompiler.h"

#include "FuzzSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korvel_fuzz {

// The English texts the target's output holds; loaded again when another target of the replay
// dropped the table (the message-table target frees it after each input).
inline void EnsureMessageTable()
{
    if (GetMessageTable() != nullptr)
        return;
    std::string abbreviation;
    LoadMessageTable(LANG_ID_ENGLISH, abbreviation);
}

// The compile results and a compiler object. The replay runs every target in one process and a
// process holds one compiler object at a time, so there they live for one input; a fuzzing process
// keeps them, since making them anew is most of the time per input.
template <class C>
struct CompilerSession {
    template <class... Args>
    explicit CompilerSession(Args... args)
    {
        NewCompileResults();
        compiler = new C(args...);
    }
    ~CompilerSession()
    {
        delete compiler;
        FreeCompileResults();
    }
    CompilerSession(const CompilerSession&) = delete;
    CompilerSession& operator=(const CompilerSession&) = delete;
    C* compiler;
};

// What the last whole-assembler input compiled to, for the replay's checks of the seeds.
struct AssemblerOutcome {
    int errors = -1;
    std::vector<std::string> messages; // the texts, in order
    std::size_t codeBytes = 0;         // of every process
};
inline thread_local AssemblerOutcome t_assembler;

// The system definitions file ("tARN.SYS") in a folder of this process, the $(KORVEL) of the
// compiles, so that "#program" passes and the rest of a program is read.
inline const std::string& SystemFolder()
{
    static const ScratchFolder folder("korvel-fuzz-sys");
    static const bool copied = [] {
        std::ifstream in(std::string(KORVEL_RESOURCES_DIR) + "/tARN.SYS", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (text.empty())
            std::abort();
        folder.Write("tARN.SYS", text);
        return true;
    }();
    (void)copied;
    return folder.dir;
}

#ifdef KORVEL_FUZZ_REPLAY
constexpr bool kKeepCompilerSession = false;
#else
constexpr bool kKeepCompilerSession = true;
#endif

} // namespace korvel_fuzz
