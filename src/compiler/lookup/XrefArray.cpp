#include "XrefArray.h"

int XrefArray::AddXref(int chainStart, int fileNumber, int line, bool mark)
{
    XrefItem item;
    item.fileNumber = fileNumber;
    item.line = line;
    item.mark = mark ? 1 : 0;
    item.next = 0;
    if (chainStart == -1)
        return Add(item);
    if (chainStart < 0 || chainStart >= GetCount())
        return -1;
    int found = -1;
    int last = chainStart;
    // A chain never holds more items than the store; the bound keeps a damaged chain finite.
    for (int i = chainStart, steps = 0; steps < GetCount(); ++steps) {
        XrefItem& x = (*this)[i];
        if (mark)
            x.mark = 0;
        if (found < 0 && x.fileNumber == fileNumber && x.line == line) {
            found = i;
            if (!mark)
                return found;
            x.mark = 1;
        }
        last = i;
        if (x.next <= 0 || x.next >= GetCount())
            break;
        i = x.next;
    }
    if (found >= 0)
        return found;
    int added = Add(item);
    (*this)[last].next = added;
    return added;
}

int XrefArray::FindMarked(int chainStart) const
{
    if (chainStart < 0 || chainStart >= GetCount())
        return -1;
    for (int i = chainStart, steps = 0; steps < GetCount(); ++steps) {
        const XrefItem& x = (*this)[i];
        if (x.mark)
            return i;
        if (x.next <= 0 || x.next >= GetCount())
            break;
        i = x.next;
    }
    return -1;
}

bool XrefArray::IsConsistent() const
{
    for (int i = 0; i < GetCount(); ++i) {
        int next = (*this)[i].next;
        if (next < 0 || next >= GetCount() || (next != 0 && next == i))
            return false;
    }
    return true;
}
