// A compiler with nothing behind it, for tests, fuzz targets and benchmarks that drive the compiler
// or the project model around it: the main file is the one set (none by default), no further sources,
// messages dropped, no IEC symbols. Header only, so that the fuzz targets need no test library.
#pragma once

#include "compiler/Compiler380.h"
#include "compiler/CpmOptions.h"

#include <string>

class NullCompiler : public Compiler380 {
public:
    // Whether "#USELIB" takes libraries: always, never, or on the large central-unit types only, as
    // the environment without translators answers.
    enum class UseLib { Always, Never, LargeTypes };

    explicit NullCompiler(UseLib useLib = UseLib::Always) : useLib(useLib) {}

    const char* GetMainFileName(bool) override { return mainFile.empty() ? nullptr : mainFile.c_str(); }
    const char* GetNextSourceFile() override { return nullptr; }
    void AddMessage(int, const char*, const char*, const char*, int, int, int) override {}
    void ReportError(const char*, int, int, const char*, const char*) override {}
    const char* GetPathMacroText() override { return GetPathMacros().c_str(); }
    bool AllowUseLib() override
    {
        return useLib == UseLib::LargeTypes ? IsLargeCpmType(m_nCompiledCpmType) : useLib == UseLib::Always;
    }
    int GetIecSymbolInfo(const char*, std::string&, int&) override { return 0; }
    int GetIecMemberInfo(const char*, std::string&, int&) override { return 0; }

    std::string mainFile;
    UseLib useLib;
};

// Counts the messages and stops at a fatal one, as the environment does.
class CountingCompiler : public NullCompiler {
public:
    using NullCompiler::NullCompiler;

    void ReportError(const char* text, int, int, const char*, const char*) override
    {
        if (firstMessage.empty() && text)
            firstMessage = text;
        ++messageCount;
        if (text && text[0] == 'F')
            SetState(stStop);
    }

    int messageCount = 0;
    std::string firstMessage;
};
