// A compiler fixture that compiles a source text as the main file of a fresh temporary folder.
#pragma once

#include "support/CompilerTestHost.h"
#include "TestFiles.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

class CompiledProgramTest : public CompilerTest {
protected:
    void SetUp() override {
        CompilerTest::SetUp();
        // mkdtemp replaces the X characters in place, so the array must be writable.
        char tmpl[] = "/tmp/korvel-pou-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        CompilerTest::TearDown();
    }
    // 1 January 2025, 00:00:00: months count from 0, years from 1900. A fixed time keeps the
    // output independent of the day of the run.
    static std::tm FixedClock() {
        std::tm t{};
        t.tm_mday = 1;
        t.tm_mon = 0;
        t.tm_year = 125;
        return t;
    }
    // The number of errors.
    int Compile(const std::string& source, int type = 0) {
        // The temporary stream closes at the end of the statement, before the compiler opens the
        // file.
        std::ofstream(dir + "/main.kas", std::ios::binary) << source;
        // Message checks after a second Compile then see that run alone.
        compiler->messages.clear();
        compiler->m_CpmOptions.type = type;
        compiler->m_pBuildClock = FixedClock;
        // $(SYSGEN) is relative; the tests find the output under dir + "/Sysgen".
        compiler->SetPathMacros(
            ("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        compiler->SetIncludeDirs(dir.c_str());
        compiler->mainFile = dir + "/main.kas";
        return compiler->CompileProgram(nullptr, 0, nullptr);
    }
    bool HasMessage(int id) const {
        for (int m : compiler->MessageIds())
            if (m == id)
                return true;
        return false;
    }
    std::string dir;
};
