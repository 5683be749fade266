// Set-up shared by the targets that drive the compiler or the project model around it.
#pragma once

#include "compiler/CompileResults.h"
#include "compiler/Compiler380.h"
#include "kvutils/KvMsgTable.h"

#include <string>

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

// A compiler with no host behind it: no files to name, messages dropped, no IEC symbols.
class QuietCompiler : public Compiler380 {
public:
    explicit QuietCompiler(bool allowUseLib = true) : m_allowUseLib(allowUseLib) {}
    const char* GetMainFileName(bool) override { return nullptr; }
    const char* GetNextSourceFile() override { return nullptr; }
    void AddMessage(int, const char*, const char*, const char*, int, int, int) override {}
    void ReportError(const char*, int, int, const char*, const char*) override {}
    const char* GetPathMacroText() override { return ""; }
    bool AllowUseLib() override { return m_allowUseLib; }
    int GetIecSymbolInfo(const char*, std::string&, int&) override { return 0; }
    int GetIecMemberInfo(const char*, std::string&, int&) override { return 0; }

private:
    bool m_allowUseLib;
};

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

#ifdef KORVEL_FUZZ_REPLAY
constexpr bool kKeepCompilerSession = false;
#else
constexpr bool kKeepCompilerSession = true;
#endif

} // namespace korvel_fuzz
