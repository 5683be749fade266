// A relay diagram for the tests: the objects of a source wrapped into composites on the stack of
// open branches, the rungs laid out one below the other, and each diagram line drawn into a line
// buffer, as the view's circuit does it offline.
#pragma once

#include "ladder/relay/IKvRelaySource.h"
#include "ladder/relay/RelayComposites.h"

#include <memory>
#include <string>
#include <vector>

class RelayDiagram {
public:
    RelayDiagram(const std::string& text, KvRelayInstrSet* instrSet);

    int GetLines() const { return m_Lines; }
    void DrawLine(KvDrawBuffer& buffer, int line);
    // Every line dumped (RelayDump.h), one per text line.
    std::string Dump();

    const std::vector<RelayCollection*>& Rungs() const { return m_Rungs; }
    TxRelayObjectCollection& Objects() { return *m_Objects; }
    int MaxDepth() const { return m_MaxDepth; }

private:
    void Build();
    void Layout();

    KvRelayTextSource m_Source;
    std::unique_ptr<TxRelayObjectCollection> m_Objects;
    RelayStack m_Stack;
    std::vector<RelayCollection*> m_Rungs;
    int m_Lines = 0;
    int m_Width = kRelayStandardWidth;
    int m_MaxDepth = 0;
};
