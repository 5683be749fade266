// The one-line assembler as the debugger's online edits use it: one instruction text, upper-cased,
// substituted and encoded into at most ten bytes. Input: the central-unit type (the byte less one;
// 0 gives -1, the project's type), then the text (cut at the first NUL).
#include "FuzzSupport.h"

#include "CompileResults.h"
#include "Compiler380.h"
#include "KvMsgTable.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

// The English texts the target's output holds; loaded again when another target of the replay
// dropped the table (the message-table target frees it after each input).
void EnsureMessageTable() {
    if (GetMessageTable() != nullptr)
        return;
    std::string abbreviation;
    LoadMessageTable(LANG_ID_ENGLISH, abbreviation);
}

class FuzzCompiler : public Compiler380 {
public:
    const char* GetMainFileName(bool) override { return nullptr; }
    const char* GetNextSourceFile() override { return nullptr; }
    void AddMessage(int, const char*, const char*, const char*, int, int, int) override {}
    void ReportError(const char*, int, int, const char*, const char*) override {}
    const char* GetPathMacroText() override { return ""; }
    bool AllowUseLib() override { return false; }
    int GetIecSymbolInfo(const char*, std::string&, int&) override { return 0; }
    int GetIecMemberInfo(const char*, std::string&, int&) override { return 0; }
};

// The compile results and the compiler object: for one input in the replay (one process holds one
// compiler object at a time, and every target shares it there); kept by a fuzzing process.
struct Session {
    Session() {
        NewCompileResults();
        compiler = new FuzzCompiler;
    }
    ~Session() {
        delete compiler;
        FreeCompileResults();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    FuzzCompiler* compiler;
};

#ifdef KORVEL_FUZZ_REPLAY
constexpr bool kKeepSession = false;
#else
constexpr bool kKeepSession = true;
#endif

} // namespace

KORVEL_FUZZ_TARGET {
    EnsureMessageTable();
    static Session* kept = kKeepSession ? new Session : nullptr;
    std::optional<Session> local;
    FuzzCompiler& compiler = *(kept ? kept : &local.emplace())->compiler;
    korvel_fuzz::Input in(data, size);
    const int type = static_cast<int>(in.Byte() % 9) - 1;
    std::string text(reinterpret_cast<const char*>(in.Rest()), in.RestSize());
    text = text.substr(0, text.find('\0'));

    compiler.m_nCompiledCpmType = type;
    const int savedType = compiler.m_CpmOptions.type;
    // The caller's buffer as the debugger hands it: room for the text and a little more.
    std::string buffer = text;
    buffer.resize(text.size() + 32, '\0');
    std::uint8_t code[16];
    std::memset(code, 0xA5, sizeof code);
    char letter = 1;
    bool unchanged = false;
    const int rc = compiler.AssembleInstruction(buffer.data(), static_cast<int>(buffer.size()), code, &letter,
                                                &unchanged);
    KORVEL_FUZZ_CHECK(rc >= 0);
    if (rc == 0)
        KORVEL_FUZZ_CHECK(compiler.m_nCodeLength <= 10);
    // Nothing past the ten bytes of the destination.
    for (std::size_t i = 10; i < sizeof code; ++i)
        KORVEL_FUZZ_CHECK(code[i] == 0xA5);
    KORVEL_FUZZ_CHECK(std::memchr(buffer.data(), 0, buffer.size()) != nullptr);
    KORVEL_FUZZ_CHECK(letter == 0 || letter == 'L' || letter == 'F' || letter == 'Q' || letter == 'D');
    KORVEL_FUZZ_CHECK(compiler.m_CpmOptions.type == savedType);
    return 0;
}
