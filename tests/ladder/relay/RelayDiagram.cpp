#include "RelayDiagram.h"

#include "RelayDump.h"

#include "ladder/relay/KvDrawBuffer.h"

#include <algorithm>

RelayDiagram::RelayDiagram(const std::string& text, KvRelayInstrSet* instrSet) : m_Source(text) {
    m_Objects = std::make_unique<TxRelayObjectCollection>(m_Source.GetLineCount() / 2 + 1, 50, &m_Source, instrSet);
    Build();
    Layout();
}

void RelayDiagram::Build() {
    const int count = m_Objects->GetCount();
    int i = 0;
    while (i < count) {
        while (m_Stack.Depth < RelayStack::kFreezeDepth && i < count) {
            RelayObject* first = (*m_Objects)[i];
            RelayCollection* composite = m_Stack.Adopt(RelayCollection::Start(first, m_Objects->GetInstrSet()));
            composite->Append(first);
            ++i;
            while (i < count && composite->Append((*m_Objects)[i]))
                ++i;
            composite->Append(nullptr);
            composite->Push(m_Stack);
            m_MaxDepth = std::max(m_MaxDepth, m_Stack.OpenCount());
        }
        if (m_Stack.Depth >= RelayStack::kFreezeDepth)
            m_Stack.Freeze(m_Stack.Depth - 7);
    }
    m_Rungs = m_Stack.Rungs();
    // The empty starting text goes when something followed it in its chain.
    if (!m_Rungs.empty() && !m_Rungs[0]->Head && m_Rungs[0]->NextComposite())
        m_Rungs[0] = m_Rungs[0]->NextComposite();
}

void RelayDiagram::Layout() {
    int line = 0;
    for (RelayCollection* rung : m_Rungs) {
        int right = 0;
        for (RelayCollection* c = rung; c; c = c->NextComposite()) {
            c->TakeTraceValues(nullptr);
            if (!c->IsInnerOutput())
                right = std::max(right, c->Right);
        }
        m_Width = std::max(m_Width, std::min(right, kRelayMaxWidth));
        for (RelayCollection* c = rung; c; c = c->NextComposite()) {
            if (!c->Placed)
                continue;
            c->MoveBy(0, line - c->Top);
            c->WidenTo(kRelayStandardWidth);
            c->CloseText();
            if (!c->IsInnerOutput())
                line = c->Bottom;
        }
    }
    m_Lines = line;
}

void RelayDiagram::DrawLine(KvDrawBuffer& buffer, int line) {
    buffer.Fill(0, ' ', 255, 1);
    buffer.Fill(0, RLP_V, 1, 1);
    for (RelayCollection* rung : m_Rungs) {
        int top = rung->Top, bottom = rung->Bottom, right = 0;
        for (RelayCollection* c = rung; c; c = c->NextComposite()) {
            top = std::min(top, c->Top);
            bottom = std::max(bottom, c->Bottom);
            right = std::max(right, c->Right);
        }
        if (bottom <= line || top > line)
            continue;
        SetRelayWidth(std::max(kRelayStandardWidth, std::min(right, kRelayMaxWidth)));
        for (RelayCollection* c = rung; c; c = c->NextComposite()) {
            if (line >= c->Top && line < c->Bottom)
                c->Draw(buffer, line, &m_Source);
        }
    }
    const int width = GetRelayWidth();
    SetRelayWidth(kRelayStandardWidth);
    const int colour0 = buffer.GetColour(0);
    if (colour0 == 2 || colour0 == 7 || buffer.GetCode(width - 1) == '>')
        return;
    const WORD before = buffer.GetCode(width - 2);
    if (before == RLP_H)
        buffer.Fill(width - 1, RLP_LEFT_T, 1, buffer.GetColour(width - 2));
    else if (before == RLP_HH)
        buffer.Fill(width - 1, RLP_LEFT_T2, 1, buffer.GetColour(width - 2));
    else
        buffer.Fill(width - 1, RLP_V, 1, 1);
}

std::string RelayDiagram::Dump() {
    std::string text;
    for (int line = 0; line < m_Lines; ++line) {
        KvDrawBuffer buffer(255);
        DrawLine(buffer, line);
        text += DumpRelayLine(buffer) + "\n";
    }
    return text;
}
