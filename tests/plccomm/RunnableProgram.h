// A small program built by the compiler, as the controller's program memory holds it (header
// big-endian): tests that put a simulated controller into RUN give it this, since the simulator runs
// what it holds in real time and stops at once with an error on anything it cannot run.
#pragma once

#include "compiler/CompileResults.h"
#include "support/CompilerTestHost.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgSpaceStr.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

inline std::vector<std::uint8_t> RunnableProgramWire(char letter = 'D')
{
    const int type = static_cast<int>(std::string_view("ASMEDBCG").find(letter));
    std::string dir = (std::filesystem::temp_directory_path() / "korvel-runnable-XXXXXX").string();
    if (!mkdtemp(dir.data()))
        return {};
    std::ofstream(dir + "/main.kas", std::ios::binary) << "#PROGRAM RUNNABLE\nP 0\n  LD R10\n  WR R12\nE\n";
    std::vector<std::uint8_t> out;
    NewCompileResults();
    {
        TestCompiler compiler;
        compiler.m_CpmOptions.type = type;
        compiler.SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        compiler.SetIncludeDirs(dir.c_str());
        compiler.mainFile = dir + "/main.kas";
        if (compiler.CompileProgram(nullptr, 0, nullptr) == 0 && GetTheProgSpace()->GetLength() > 0) {
            ProgSpaceStr& p = *ProgSpaceClass::GetProgSpace();
            const std::uint32_t length = p.GetImageLength();
            SwapProgramHeaderWords(p.image);
            out.assign(p.image, p.image + length);
            SwapProgramHeaderWords(p.image);
        }
    }
    FreeCompileResults();
    std::filesystem::remove_all(dir);
    return out;
}
