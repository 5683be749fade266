// The compiled program file (".prg") as a project open reads it: the compile-result archive, then the
// appended symbol block that the trailer points to. A failed load holds nothing and moves the file
// aside; a good one saves and loads again with the same symbols.
#include "FuzzSupport.h"

#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/TraceClass.h"
#include "operations/IKvCompiledProgramHost.h"
#include "operations/KvCompiledProgram.h"
#include "projects/KvProject.h"
#include "symbmngr/KvSymbolTables.h"

namespace {

struct NullHost : IKvCompiledProgramHost {
    bool GetGlobalModified() const override { return modified; }
    void SetGlobalModified(bool on) override { modified = on; }
    void FillDebugContextBuildMenu(bool) override {}
    void RequestPlcReinit() override {}
    void ProgramLoadedHook() override {}
    void MarkProgramNewlyLoaded() override {}
    void EnableSaveAsLibrary(bool) override {}
    void EnableProgramInfo(bool) override {}
    bool modified = false;
};

int EmptyRecords() {
    KvSymbolTables empty;
    empty.Clear();
    return empty.GetRecordCount();
}

} // namespace

KORVEL_FUZZ_TARGET {
    static korvel_fuzz::ScratchFolder scratch("korvel-fuzz-prg");
    static KvProject project(8, 8);
    static const bool named = project.SetPrjFile(scratch.PathOf("P.plc").c_str(), false);
    (void)named;
    struct Results {
        Results() {
            NewCompileResults();
            g_pCompileResultClock = [] { return 0x5F000000u; };
            SetSymbolTables(&symbols);
        }
        ~Results() {
            SetSymbolTables(nullptr);
            FreeCompileResults();
            g_pCompileResultClock = nullptr;
        }
        KvSymbolTables symbols;
    } results;
    scratch.Empty();
    scratch.Write("P.prg", data, size);
    NullHost host;
    KvCompiledProgram file(host, project);
    if (file.LoadCompiledProgram() != 0) {
        KORVEL_FUZZ_CHECK(GetTheProgSpace()->GetLength() == 0 && GetTheTraceClass()->GetCount() == 0);
        KORVEL_FUZZ_CHECK(results.symbols.GetRecordCount() == EmptyRecords());
        KORVEL_FUZZ_CHECK(scratch.Read("P.prg").empty() && scratch.Read("P.prg.BAK").size() == size);
        return 0;
    }
    const int records = results.symbols.GetRecordCount();
    file.SaveCompiledProgram();
    KORVEL_FUZZ_CHECK(file.LoadCompiledProgram() == 0);
    KORVEL_FUZZ_CHECK(results.symbols.GetRecordCount() == records);
    return 0;
}
