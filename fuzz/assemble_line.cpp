// The one-line assembler as the debugger's online edits use it: one instruction text, upper-cased,
// substituted and encoded into at most ten bytes. Input: the central-unit type (the byte less one;
// 0 gives -1, the project's type), then the text (cut at the first NUL).
#include "FuzzSupport.h"

#include "FuzzCompiler.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

using Session = korvel_fuzz::CompilerSession<NullCompiler>;

} // namespace

KORVEL_FUZZ_TARGET {
    korvel_fuzz::EnsureMessageTable();
    // No libraries in an online edit.
    static Session* kept = korvel_fuzz::kKeepCompilerSession ? new Session(NullCompiler::UseLib::Never) : nullptr;
    std::optional<Session> local;
    Compiler380& compiler = *(kept ? kept : &local.emplace(NullCompiler::UseLib::Never))->compiler;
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
