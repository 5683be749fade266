// The whole assembler over a program text as a user's disk holds it: the reader, the directives,
// macros, declarations, the instructions and the generated files. Input: the central-unit type
// (low three bits), the option bits, the main file's text; after a NUL byte a second file whose
// name is the first line (letters, digits, '_' and '.', else "inc.kas") and whose text follows.
// The files lie in a scratch folder of this process, which is emptied for every input; $(KORVEL) is a
// folder holding the system definitions file.
#include "FuzzSupport.h"

#include "FuzzCompiler.h"

#include "compiler/CompilerMessages.h"

#include <cctype>
#include <optional>
#include <string>

namespace {

// Keeps the message texts as well.
class RecordingCompiler : public CountingCompiler {
public:
    using CountingCompiler::CountingCompiler;
    void ReportError(const char* text, int line, int column, const char* intro, const char* file) override
    {
        CountingCompiler::ReportError(text, line, column, intro, file);
        if (messages.size() < 1000)
            messages.emplace_back(text ? text : "");
    }
    std::vector<std::string> messages;
};

using Session = korvel_fuzz::CompilerSession<RecordingCompiler>;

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
    korvel_fuzz::EnsureMessageTable();
    static korvel_fuzz::ScratchFolder scratch("korvel-fuzz-asm");
    scratch.Empty();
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

    static Session* kept = korvel_fuzz::kKeepCompilerSession ? new Session(NullCompiler::UseLib::LargeTypes) : nullptr;
    std::optional<Session> local;
    RecordingCompiler& compiler = *(kept ? kept : &local.emplace(NullCompiler::UseLib::LargeTypes))->compiler;
    compiler.messageCount = 0;
    compiler.messages.clear();
    compiler.m_CpmOptions.type = type;
    compiler.m_nOptions = options;
    compiler.SetPathMacros(("$(KORVEL)=" + korvel_fuzz::SystemFolder() + ";$(SYSGEN)=Sysgen").c_str());
    compiler.SetIncludeDirs(scratch.dir.c_str());
    compiler.mainFile = scratch.dir + "/main.kas";
    const int errors = compiler.CompileProgram(nullptr, 0, nullptr);
    KORVEL_FUZZ_CHECK(errors >= 0 && errors <= compiler.messageCount);
    std::size_t code = 0;
    for (int p = 0; p < Compiler380::kProcessCount; ++p) {
        KORVEL_FUZZ_CHECK(compiler.m_ProcessCode[static_cast<std::size_t>(p)].size() <= 0x80000u);
        code += compiler.m_ProcessCode[static_cast<std::size_t>(p)].size();
    }
    // The definitions file is always there: a program gets past its "#program" line.
    static const std::string missing = GetMsgStr(MSG_TARN_SYS_NOT_FOUND);
    for (const std::string& m : compiler.messages)
        KORVEL_FUZZ_CHECK(m != missing);
    korvel_fuzz::t_assembler = {errors, compiler.messages, code};
    return 0;
}
