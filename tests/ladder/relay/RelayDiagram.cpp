/*
 * Builds a circuit from source text held in memory and draws it line by line into fresh buffers,
 * whose dumps are joined into one text.
 */
#include "RelayDiagram.h"

#include "RelayDump.h"

#include "ladder/relay/KvDrawBuffer.h"

RelayDiagram::RelayDiagram(const std::string& text, KvRelayInstrSet* instrSet) : m_Source(text) {
    m_Objects = std::make_unique<TxRelayObjectCollection>(m_Source.GetLineCount() / 2 + 1, 50, &m_Source, instrSet);
    // The circuit works on m_Objects through a plain pointer, so the collection is made first.
    m_Circuit = std::make_unique<RelayCircuit>(&m_Source, m_Objects.get());
}

std::string RelayDiagram::Dump() {
    std::string text;
    for (int line = 0; line < GetLines(); ++line) {
        KvDrawBuffer buffer(255);
        DrawLine(buffer, line);
        text += DumpRelayLine(buffer) + "\n";
    }
    return text;
}
