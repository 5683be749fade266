// The big program the trace-listing benchmarks list against: 10,000 lines of one instruction each, its
// trace table and its source file, and break buffers of value records of mixed widths.
#pragma once

#include "compiler/KvCompiledFiles.h"
#include "compiler/TraceClass.h"
#include "platform/win/WinTypes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace benchtrace {

inline constexpr int kLines = 10000;
inline constexpr DWORD kCodeBase = 0x4000;

// A program of kLines lines, one instruction each, its trace table and its source file.
struct Program {
    Program() {
        char tmpl[] = "/tmp/korvel-bench-debugger-XXXXXX";
        dir = mkdtemp(tmpl);
        const std::string file = dir + "/big.kas";
        std::ofstream out(file);
        for (int i = 0; i < kLines; ++i)
            out << "\tLD R" << i % 500 << "\t; line " << i + 1 << "\n";
        out.close();
        const int number = files.AddIfMissing(file.c_str());
        for (int i = 0; i < kLines; ++i) {
            TraceInfo t;
            t.address = static_cast<std::uint32_t>(i);
            t.file = number;
            t.line = i + 1;
            t.descriptor = (i % 3 == 0) ? 0x80 : 0;
            trace.Add(t);
        }
    }
    ~Program() { std::filesystem::remove_all(dir); }

    std::string dir;
    KvCompiledFiles files;
    TraceClass trace{kLines, 1024};
};

inline Program& TheProgram() {
    static Program program;
    return program;
}

// Value records of widths 2/2, 4/4, 1/1 and 8/8 in turn until the record area holds limit bytes.
inline std::vector<BYTE> BreakBuffer(std::size_t limit, std::size_t maxRecords) {
    const BYTE types[] = {0xA0, 0xF0, 0x50, 0xF3};
    const int sizes[] = {5, 9, 3, 17};
    std::vector<BYTE> b = {0x08, 0, 0, 0};
    std::size_t records = 0;
    for (int k = 0; records < maxRecords; ++k, ++records) {
        const int i = k % 4;
        if (b.size() - 4 + static_cast<std::size_t>(sizes[i]) + 1 > limit)
            break;
        b.push_back(types[i]);
        for (int j = 1; j < sizes[i]; ++j)
            b.push_back(static_cast<BYTE>(k + j));
    }
    b.push_back(0xFF);
    const std::size_t length = b.size() - 4;
    b[2] = static_cast<BYTE>(length);
    b[3] = static_cast<BYTE>(length >> 8);
    return b;
}

} // namespace benchtrace
