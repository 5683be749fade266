// The whole assembler over a program text as a user's disk holds it: the reader, the directives,
// macros, declarations, the instructions and the generated files. Input: the central-unit type
// (low three bits), the option bits, the main file's text; after a NUL byte a second file whose
// name is the first line (letters, digits, '_' and '.', else "inc.kas") and whose text follows.
// The files lie in a scratch folder of this process, which is emptied for every input.
#include "FuzzSupport.h"

#include "CompileResults.h"
#include "Compiler380.h"
#include "KvMsgTable.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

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
    const char* GetMainFileName(bool) override { return mainFile.c_str(); }
    const char* GetNextSourceFile() override { return nullptr; }
    void AddMessage(int, const char*, const char*, const char*, int, int, int) override {}
    void ReportError(const char* text, int, int, const char*, const char*) override {
        ++errors;
        if (text && text[0] == 'F')
            SetState(stStop);
    }
    const char* GetPathMacroText() override { return GetPathMacros().c_str(); }
    bool AllowUseLib() override { return IsLargeCpmType(m_nCompiledCpmType); }
    int GetIecSymbolInfo(const char*, std::string&, int&) override { return 0; }
    int GetIecMemberInfo(const char*, std::string&, int&) override { return 0; }
    void PostCompilerProgress(std::uintptr_t, unsigned, std::uintptr_t, std::intptr_t) override {}

    std::string mainFile;
    int errors = 0;
};

struct Scratch {
    std::string dir;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "korvel-fuzz-asm-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        dir = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Reset() const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            fs::remove_all(e.path(), ec);
    }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
};

// The compile results and the compiler object. The replay runs every target in one process and a
// process holds one compiler object at a time, so there they live for one input; a fuzzing process
// keeps them (each build starts with a reset), since making them anew is most of the time per input.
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

bool PlainName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..")
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.')
            return false;
    return true;
}

} // namespace

KORVEL_FUZZ_TARGET {
    EnsureMessageTable();
    static Scratch scratch;
    scratch.Reset();
    korvel_fuzz::Input in(data, size);
    const std::uint8_t type = in.Byte() & 7;
    const std::uint8_t options = in.Byte();
    const std::string text(reinterpret_cast<const char*>(in.Rest()), in.RestSize());
    const std::size_t split = text.find('\0');
    scratch.Write("main.kas", text.substr(0, split));
    if (split != std::string::npos) {
        const std::string second = text.substr(split + 1);
        const std::size_t eol = second.find('\n');
        std::string name = second.substr(0, eol);
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        const bool named = PlainName(name) && name != "main.kas";
        scratch.Write(named ? name : "inc.kas",
                      named && eol != std::string::npos ? second.substr(eol + 1) : second);
    }

    static Session* kept = kKeepSession ? new Session : nullptr;
    std::optional<Session> local;
    FuzzCompiler& compiler = *(kept ? kept : &local.emplace())->compiler;
    compiler.errors = 0;
    compiler.m_CpmOptions.type = type;
    compiler.m_nOptions = options;
    compiler.SetPathMacros("$(SYSGEN)=Sysgen");
    compiler.SetIncludeDirs(scratch.dir.c_str());
    compiler.mainFile = scratch.dir + "/main.kas";
    const int errors = compiler.CompileProgram(nullptr, 0, nullptr);
    KORVEL_FUZZ_CHECK(errors >= 0 && errors <= compiler.errors);
    for (int p = 0; p < Compiler380::kProcessCount; ++p)
        KORVEL_FUZZ_CHECK(compiler.m_ProcessCode[static_cast<std::size_t>(p)].size() <= 0x80000u);
    return 0;
}
