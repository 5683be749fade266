// The compile-result archive (".prg" body) as a project open reads it. What loads is consistent
// (every trace reference and unit link inside its table) and stores, loads and stores again to the
// same bytes.
#include "FuzzSupport.h"

#include "compiler/CompileResults.h"
#include "compiler/KvDebugObjectCollection.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceReference.h"

#include <string>

namespace {

std::uint32_t FixedStamp() {
    return 0x5F000000u;
}

std::string PathOf(const korvel_fuzz::MemFile& file) {
    return "/proc/self/fd/" + std::to_string(file.Handle());
}

void CheckConsistent() {
    const int traces = GetTheTraceClass()->GetCount();
    auto inTable = [traces](std::uint32_t reference) {
        return reference == 0 || (LinkedTraceIndex(reference) >= 0 && LinkedTraceIndex(reference) < traces);
    };
    const KvPouNodeCollection& tree = *GetThePouCallTree();
    for (int i = -1; i < tree.GetCount(); ++i) {
        const KvPouNodeObject* node = tree.At(i);
        KORVEL_FUZZ_CHECK(node != nullptr);
        KORVEL_FUZZ_CHECK(inTable(node->m_ptiStart) && inTable(node->m_ptiCodeStart) &&
                          inTable(node->m_ptiEnd));
        for (int c = 0; c < node->GetCount(); ++c) {
            KORVEL_FUZZ_CHECK(tree.At(node->CallAt(c).calledIndex) != nullptr);
            KORVEL_FUZZ_CHECK(inTable(node->CallAt(c).trace));
            node->GetCallInstanceName(c);
        }
    }
    const KvPouInstancesCollection& instances = *GetThePouInstances();
    for (int i = 0; i < instances.GetCount(); ++i)
        KORVEL_FUZZ_CHECK(tree.At(instances[i]->GetPouId()) != nullptr);
    const KvDebugObjectCollection& debug = *GetTheDebugObjects();
    for (int i = 0; i < debug.GetCount(); ++i)
        KORVEL_FUZZ_CHECK(inTable(debug[i]->m_ptiTrace));
}

} // namespace

KORVEL_FUZZ_TARGET {
    // Fresh results for every input, freed after it: no state passes between inputs or targets.
    struct Results {
        Results() {
            NewCompileResults();
            g_pCompileResultClock = FixedStamp;
        }
        ~Results() {
            FreeCompileResults();
            g_pCompileResultClock = nullptr;
        }
    } results;
    static korvel_fuzz::MemFile file("korvel-fuzz-results");
    file.Load(data, size);
    bool modified = false;
    std::uint32_t stamp = 0;
    const int rc = LoadCompileResults(PathOf(file).c_str(), modified, stamp);
    if (rc != 0) {
        // A failed load holds nothing.
        KORVEL_FUZZ_CHECK(rc == 1000 || GetTheTraceClass()->GetCount() == 0);
        return 0;
    }
    CheckConsistent();

    // Storing replaces the file whole, so the copy lies in a real folder.
    static korvel_fuzz::ScratchFolder scratch("korvel-fuzz-results");
    const std::string copy = scratch.PathOf("copy.prg");
    scratch.Empty();
    StoreCompileResults(copy.c_str(), modified, stamp);
    const std::string first = scratch.Read("copy.prg");
    KORVEL_FUZZ_CHECK(LoadCompileResults(copy.c_str(), modified, stamp) == 0);
    CheckConsistent();
    scratch.Empty();
    StoreCompileResults(copy.c_str(), modified, stamp);
    KORVEL_FUZZ_CHECK(scratch.Read("copy.prg") == first);
    return 0;
}
