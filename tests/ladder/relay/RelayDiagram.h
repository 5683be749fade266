// A relay diagram for the tests: a source held in memory, its objects and the circuit made of them,
// with every diagram line dumped (RelayDump.h) for comparison with an expected file.
#pragma once

#include "ladder/relay/IKvRelaySource.h"
#include "ladder/relay/RelayCircuit.h"

#include <memory>
#include <string>
#include <vector>

class RelayDiagram {
public:
    RelayDiagram(const std::string& text, KvRelayInstrSet* instrSet);

    int GetLines() const { return m_Circuit->GetLines(); }
    void DrawLine(KvDrawBuffer& buffer, int line) { m_Circuit->DrawLine(buffer, line); }
    // Every line dumped, one per text line.
    std::string Dump();

    RelayCircuit& Circuit() { return *m_Circuit; }
    const std::vector<RelayCollection*>& Rungs() const { return m_Circuit->Rungs(); }
    TxRelayObjectCollection& Objects() { return *m_Objects; }
    int MaxDepth() const { return m_Circuit->MaxDepth(); }
    const KvRelayTextSource& Source() const { return m_Source; }

private:
    KvRelayTextSource m_Source;
    std::unique_ptr<TxRelayObjectCollection> m_Objects;
    std::unique_ptr<RelayCircuit> m_Circuit;
};
