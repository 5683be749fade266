// The project manager's section "prjmngr" of the controller project file: whether the tree shows
// value nodes ("shownds") and the keys of the expanded nodes ("nodeplus", one per key, in tree order).
#pragma once

#include <string>
#include <vector>

class KvOFStream;
class SectionFileTokenizer;

struct KvPrjMngrTreeState {
    bool ShowValueNodes = true;
    std::vector<std::string> ExpandedKeys;
};

// A key the format cannot carry back as it is (a double quote, a line end, too long) is left out.
void WritePrjMngrSection(KvOFStream& out, const KvPrjMngrTreeState& state);
// Without a section "prjmngr" nothing changes and the answer is false. Otherwise "shownds" sets the
// flag when present, and the keys are replaced by the "nodeplus" values, their case kept.
bool ReadPrjMngrSection(SectionFileTokenizer& in, KvPrjMngrTreeState& state);
