/*
 * Saves and restores the tree state of the project manager as one section of a section file.
 * Reading is lenient: a missing or unreadable value costs only itself, and the fail state is
 * cleared so the next search can go on.
 */
#include "KvPrjMngrSection.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <cstdint>

void WritePrjMngrSection(KvOFStream& out, const KvPrjMngrTreeState& state) {
    out.BeginSection("prjmngr");
    out.BeginKey("shownds") << std::int32_t(state.ShowValueNodes ? 1 : 0) << KvOFStream::EndLine;
    for (const std::string& key : state.ExpandedKeys) {
        if (key.empty() || !IsStorableQuotedText(key))
            continue;
        out.BeginKey("nodeplus") << key << KvOFStream::EndLine;
    }
    out.EndSection();
}

bool ReadPrjMngrSection(SectionFileTokenizer& in, KvPrjMngrTreeState& state) {
    if (!in.OpenSection("prjmngr"))
        return false;
    in.ClearFail();
    std::int32_t shown = 0;
    // The true lets the search wrap around, so the key is found wherever it stands in the section.
    if (in.FindKey("shownds", true)) {
        if (in.GetInt(shown))
            state.ShowValueNodes = shown != 0;
    } else {
        in.OpenSection("prjmngr"); // the keys are read from the section's start then
    }
    in.ClearFail();
    state.ExpandedKeys.clear();
    SmartKeepCase keepCase(in);
    // Without wrapping the loop ends after the last key instead of starting over.
    while (in.FindKey("nodeplus", false)) {
        std::string key;
        if (!ReadQuotedValue(in, key).empty())
            state.ExpandedKeys.push_back(key);
        in.ClearFail();
    }
    in.ClearFail();
    return true;
}
