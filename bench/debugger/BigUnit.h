// A 2000-line unit with as many rows as one unit declaration holds (the compiler reads lines of at most
// 255 characters, and "#DEFPOU" declares a unit's members on one line: 30 byte members, a third each
// inputs, locals and outputs), compiled by the real compiler, its source file "big.st" written, and a
// full 64 KiB break buffer over its body; one for the run.
#pragma once

#include "debugger/model/PouDebugFixture.h"

#include "debugger/KvDebugContext.h"
#include "debugger/model/KvPouDebugCollection.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>


inline constexpr int kLines = 2000;
inline constexpr std::size_t kLongestLine = 254; // the compiler reads lines into a 256-byte buffer

class BenchUnit : public PouDebugTest {
public:
    BenchUnit() {
        SetUp();
        // Two-letter member names, as many as the declaration line holds.
        std::string declaration = "#DEFPOU BIG ";
        for (char first : {'q', 'v', 'j'})
            for (char second = 'a'; second <= 'z'; ++second) {
                const std::string name{first, second};
                const std::string member = std::string(names.empty() ? "" : ",") + "BYTE " + name;
                if (declaration.size() + member.size() <= kLongestLine) {
                    declaration += member;
                    names.push_back(name);
                }
            }
        const int members = static_cast<int>(names.size());
        std::string source = "#PROGRAM B\n#srcfile 'big.st'\n" + declaration +
                             "\n#REG BIG INST\nP 0\n  LEA INST\n  CAL BIG_L0\nE\nP 1\n#POU BIG\n#srcline 1\nBIG_L0:\n";
        for (int i = 0; i < kLines; ++i)
            source += "#srcline " + std::to_string(i + 2) + "\n  LD " + names[i % members] + "\n#DEBUG BYTE " +
                      names[i % members] + "\n";
        source += "  RET\n#ENDPOU\nE\n";
        const ::testing::AssertionResult compiled = CompileIec(source);
        if (!compiled) {
            std::fprintf(stderr, "%s\n", compiled.message());
            return;
        }
        std::vector<Member> declared;
        inputs = members / 3;
        outputs = members / 3;
        for (int m = 0; m < members; ++m)
            declared.push_back({names[m].c_str(), "BYTE", m < inputs ? 0x4 : m < members - outputs ? 0 : 0x8});
        FunctionBlock("BIG", declared);
        Global("INST", "BIG");
        big = GetThePouCallTree()->At(Node("BIG"));
        // The unit's source, as an inspector reads it.
        std::ofstream file(dir + "/big.st");
        for (int line = 1; line <= kLines + 2; ++line)
            file << "  x" << line << " := " << names[std::size_t(line) % names.size()] << ";\n";
        if (!big || !big->m_ptiCodeStart)
            return;

        // Entry blocks, the body traced over and over, the exit block: as much as 64 KiB holds.
        const std::uint32_t start = GetTheTraceClass()->At(LinkedTraceIndex(big->m_ptiCodeStart))->address;
        const int locals = static_cast<int>(names.size()) - inputs - outputs;
        Bytes records = Concat({Block(0x18, Bytes(std::size_t(inputs), 1)), Block(0x28, Bytes(std::size_t(locals), 2))});
        const Bytes exit = Block(0x38, Bytes(std::size_t(outputs), 3));
        for (int i = 0; records.size() + exit.size() + 3 + 1 + 8 < 65535; ++i) {
            if (i % kLines == 0 && i)
                records = Concat({records, Jump(start)});
            else
                records = Concat({records, Value(std::uint32_t(i & 0xFF))});
        }
        records = Concat({records, exit});
        bytes = BreakBuffer(0x09, records);
        given.AttachRelayBuffer(bytes.data(), bytes.size(), kCodeBase + start, kCodeBase);

        pou = std::make_unique<KvPouDebugCollection>(kLines + 10);
        ok = pou->BuildForInstance(0);
        pou->TakeBreakBuffer(&given); // the break-buffer mode holds an instance without a slot
        ok = ok && pou->SelectLevel(0) && pou->RowCount() == inputs + locals && pou->Outputs().GetCount() == outputs;
        ok = ok && pou->TakeBreakBuffer(&given);
    }
    ~BenchUnit() override {
        pou.reset();
        TearDown();
    }
    void TestBody() override {}

    bool ok = false;
    std::vector<std::string> names;
    int inputs = 0, outputs = 0;
    const KvPouNodeObject* big = nullptr;
    Bytes bytes;
    RlyBreakBuf given;
    KvDebugContext debug;
    std::unique_ptr<KvPouDebugCollection> pou;
};

inline BenchUnit& Unit() {
    static BenchUnit unit;
    return unit;
}

