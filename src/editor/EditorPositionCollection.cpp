/*
 * Keeps a bounded stack of editor positions: new ones go on the back and a back step takes the
 * last one off. Both calls that take a host finish by setting its back command.
 */
#include "EditorPositionCollection.h"

#include <utility>

void EditorPositionCollection::PushCurrentPosition(IKvFindInFilesHost& host) {
    KvEditorPositionObject position;
    if (!host.FocusedEditorPosition(position.FileName, position.Line))
        return;
    Push(std::move(position));
    host.EnableBackStep(true);
}

void EditorPositionCollection::BackStep(IKvFindInFilesHost& host) {
    if (!m_Entries.empty()) {
        // Moved out and popped before the host opens the file, so the name handed over no longer
        // lives in the deque.
        const KvEditorPositionObject last = std::move(m_Entries.back());
        m_Entries.pop_back();
        host.OpenFileInEditor(last.FileName, last.Line);
    }
    host.EnableBackStep(!m_Entries.empty());
}

void EditorPositionCollection::Push(KvEditorPositionObject position) {
    if (m_Entries.size() >= static_cast<std::size_t>(kCapacity))
        m_Entries.pop_front();
    m_Entries.push_back(std::move(position));
}

EditorPositionCollection& GetEditorPositions() {
    static EditorPositionCollection history;
    return history;
}
