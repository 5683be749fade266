/*
 * Turns the call tree of the last build and the symbol tables into menu items and break instances,
 * and works out texts, bounds and enabled states for the inspector commands without touching a
 * window. The item list and the break lookup both walk the calls of the tree's root and resolve
 * instance names through GlobalRecord, so they agree on which instances are known.
 * InstanceNameOfBuildCaption undoes the "name : type" caption written for an item, so the
 * separator must change in both places together. Nothing is cached here: the tree, trace and
 * tables are fetched again on each use.
 */
#include "KvInspectorCommandRules.h"

#include "compiler/CompileResults.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceInfo.h"
#include "compiler/TraceReference.h"
#include "symbmngr/EKvSymbolTable.h"
#include "symbmngr/KvSymbolTables.h"
#include "symbmngr/SymbMngrResults.h"

#include <algorithm>

namespace {

const KvSymbolRecord* GlobalRecord(const KvSymbolTables& sm, const std::string& name) {
    if (name.empty())
        return nullptr;
    // The result doubles as a status and a record id, so failure codes (negative) and 0 both fail
    // the test below, and the upper bound keeps the id inside the record table.
    const HRESULT id = sm.FindSymbol(0, name.c_str(), false);
    return id > 0 && id < sm.GetRecordCount() ? &sm.SymbolRecordAtAbs(static_cast<int>(id)) : nullptr;
}

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

std::vector<KvDebugContextBuildItem> DebugContextBuildItems() {
    std::vector<KvDebugContextBuildItem> items;
    KvPouNodeCollection* tree = GetThePouCallTree();
    const KvSymbolTables* sm = GetSymbolTables();
    if (!tree || !sm)
        return items;
    const KvPouNodeObject& root = tree->Root();
    for (int c = 0; c < root.GetCount(); ++c) {
        const char* name = root.GetCallInstanceName(c);
        try {
            const KvSymbolRecord* record = GlobalRecord(*sm, name ? name : "");
            if (!record)
                continue;
            const std::string typeName = record->GetTypeName();
            KvDebugContextBuildItem item;
            item.Caption = std::string(record->GetName()) + " : " + typeName;
            // The type is looked up by name as a global symbol of its own. If that finds nothing,
            // the item is still added and keeps the default image -1.
            if (const KvSymbolRecord* type = GlobalRecord(*sm, typeName))
                item.Image = type->m_nClass == scProgram       ? kBuildItemImageProgram
                           : type->m_nClass == scFunctionBlock ? kBuildItemImageFunctionBlock
                           : type->m_nClass == scFunction      ? kBuildItemImageFunction
                                                               : -1;
            items.push_back(std::move(item));
        } catch (const EKvSymbolTable&) {
            // The symbol manager's fault skips the call.
        }
    }
    return items;
}

KvBreakInstance BreakInstanceOfRootAddress(std::uint32_t rootAddress) {
    KvBreakInstance found;
    KvPouNodeCollection* tree = GetThePouCallTree();
    TraceClass* trace = GetTheTraceClass();
    if (!tree || !trace)
        return found;
    const KvPouNodeObject& root = tree->Root();
    for (int c = 0; c < root.GetCount(); ++c) {
        const TraceInfo* call = trace->At(LinkedTraceIndex(root.CallAt(c).trace));
        // A call instruction at 0x100 matches a root address of 0x104.
        if (!call || call->address + 4 != rootAddress)
            continue;
        const char* name = root.GetCallInstanceName(c);
        const KvSymbolTables* sm = GetSymbolTables();
        try {
            // Missing symbol tables, a null name and an unresolved name all end up as not known.
            found.Known = sm && GlobalRecord(*sm, name ? name : "") != nullptr;
        } catch (const EKvSymbolTable&) {
            found.Known = false;
        }
        // Known implies a non-null name, because a null one was searched as "" and GlobalRecord
        // rejects that.
        if (found.Known)
            found.Name = name;
        return found;
    }
    // Known is still true here, so an empty name together with Known set means that no root call
    // matched.
    return found;
}

std::string InstanceNameOfBuildCaption(std::string_view caption) {
    std::string text;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        // Skipping to the character after the marker makes "&&" a single '&'; a lone '&' at the
        // very end is kept as text.
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        text += caption[i];
    }
    const auto colon = text.find(':');
    if (colon != std::string::npos && colon > 0)
        return std::string(Trimmed(std::string_view(text).substr(0, colon)));
    return text;
}

KvInspectorBounds NewInspectorBounds(int x, int y, int width, int height, int border, int caption, int count) {
    // With border 4, caption 20 and count 2 the steps are 4 and 28, so the window starts at x + 48
    // and y + 96. A negative caption alone changes only the downward step.
    const int b = border < 0 ? 4 : border;
    const int c = border < 0 || caption < 0 ? 8 : 2 * border + caption;
    KvInspectorBounds r;
    r.Left = x + b * count + 40;
    r.Top = y + c * count + 40;
    r.Right = r.Left + width - 80;
    r.Bottom = r.Top + height - 100;
    return r;
}

std::string InspectorListCaption(std::string_view caption, std::string_view state) {
    const auto colon = caption.rfind(':');
    std::string text(Trimmed(colon == std::string_view::npos ? caption : caption.substr(colon + 1)));
    if (!state.empty())
        text += " (" + std::string(state) + ")";
    return text;
}

KvDebugActionStates DebugActionStates(const KvDebugActionInputs& in) {
    KvDebugActionStates s;
    s.build = in.enable && in.iecProject && in.supportsDebugContext && in.programImage;
    // Kill and pause need everything build needs plus a set trace request, while showAll depends
    // on open inspectors alone.
    s.kill = s.pause = s.build && in.traceRequestSet;
    s.showAll = in.inspectorsOpen;
    return s;
}
