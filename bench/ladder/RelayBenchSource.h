// The relay benchmarks' source and set-up: rungs of ten lines, and the instruction tables and messages
// the relay objects read.
#pragma once

#include "compiler/CompileResults.h"
#include "kvutils/KvMsgTable.h"
#include "ladder/relay/KvRelayInstrSet.h"

#include <string>

// Relay rungs of ten lines: a comment, a series-parallel contact network joined with a second branch,
// two coils.
inline std::string RelaySource(int rungs) {
    std::string s;
    for (int n = 0; n < rungs; ++n) {
        const std::string x = "X" + std::to_string(n % 16) + ".";
        s += "; rung " + std::to_string(n) + "\nLD " + x + "0\nAND " + x + "1\nORC " + x + "2\nANC " + x +
             "3\nLD " + x + "4\nOR " + x + "5\nAND\nWR Y" + std::to_string(n % 16) + ".0\nWR Y" +
             std::to_string(n % 16) + ".1\n";
    }
    return s;
}

// The instruction tables and messages the relay objects read, for one benchmark.
class RelayTables {
public:
    RelayTables() {
        std::string text, error;
        m_Ok = LoadMessageTable(LANG_ID_ENGLISH, text) &&
               LoadRelayTables(std::string(KORVEL_RESOURCES_DIR) + "/RelayInstrSets.txt", error);
        NewCompileResults();
    }
    ~RelayTables() {
        FreeCompileResults();
        FreeRelayTables();
        FreeMessageTable();
    }
    bool Ok() const { return m_Ok; }

private:
    bool m_Ok = false;
};

