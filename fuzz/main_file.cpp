// The main file's directive block as an editor window holds it: the program line, option lines,
// tags, history, libraries and files read into the project, the block written back, and the
// completed block read and written again without a change. Input: a choice byte (bit 0 the lists are
// rebuilt on the first read, bit 1 an IEC project), then the editor's text. The project lies in a
// scratch folder of this process, which is the current folder meanwhile.
#include "FuzzSupport.h"

#include "Compiler380.h"
#include "HeadlessWindowLayer.h"
#include "IKvMainFileEditors.h"
#include "KvLibraries.h"
#include "KvMainFileDirectives.h"
#include "KvMsgTable.h"
#include "KvProgramIdentification.h"
#include "KvProject.h"
#include "PlcProjectFile.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The English texts the target's output holds; loaded again when another target of the replay
// dropped the table (the message-table target frees it after each input).
void EnsureMessageTable() {
    if (GetMessageTable() != nullptr)
        return;
    std::string abbreviation;
    LoadMessageTable(LANG_ID_ENGLISH, abbreviation);
}

class FuzzCompiler : public Compiler380 {
public:
    const char* GetMainFileName(bool) override { return nullptr; }
    const char* GetNextSourceFile() override { return nullptr; }
    void AddMessage(int, const char*, const char*, const char*, int, int, int) override {}
    void ReportError(const char*, int, int, const char*, const char*) override {}
    const char* GetPathMacroText() override { return ""; }
    bool AllowUseLib() override { return true; }
    int GetIecSymbolInfo(const char*, std::string&, int&) override { return 0; }
    int GetIecMemberInfo(const char*, std::string&, int&) override { return 0; }
};

// The editor window of the main file: hands out its text and takes the rewritten one.
class Editor : public IKvMainFileEditors {
public:
    bool HoldsFile(const std::string&) override { return true; }
    bool ReloadChangedFile(const std::string&) override { return false; }
    bool GetText(const std::string&, std::string& out) override {
        out = text;
        return true;
    }
    void SetText(const std::string&, const std::string& t) override { text = t; }
    void SetCommonModified() override {}
    void OpenFileAtLine(const std::string&, int line) override { KORVEL_FUZZ_CHECK(line >= 1); }
    std::string text;
};

struct Scratch {
    std::string dir;
    platform::HeadlessWindowLayer windows;
    Editor editor;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "korvel-fuzz-main-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        dir = pattern;
        fs::create_directory(dir + "/Lib");
        std::ofstream(dir + "/Lib/Stdlib_V10_20200101.klb") << "library";
    }
    // Other targets of the replay share the model's globals: the folder, the library folder and the
    // editor are this target's only while an input runs.
    void Reset() {
        fs::current_path(dir);
        KvLibraries::SetSystemLibDir(dir + "/Lib");
        SetMainFileEditors(&editor);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().filename() != "Lib")
                fs::remove_all(e.path(), ec);
        windows.ClearBoxes();
        windows.ClearDeliveries();
        GetCurrentProject().Clear(true);
        GetProgramIdentification().Reset();
        ResetProjectFileOwners();
    }
};

} // namespace

KORVEL_FUZZ_TARGET {
    EnsureMessageTable();
    // Never destroyed: the window layer would outlive the model's own
    // statics at exit. Only the folder goes.
    static Scratch& scratch = *new Scratch;
    static struct Remover {
        std::string dir;
        ~Remover() {
            std::error_code ec;
            fs::current_path(fs::temp_directory_path(), ec);
            fs::remove_all(dir, ec);
        }
    } remover{scratch.dir};
    // One compiler object at a time in a process: this input's, gone when it is done.
    FuzzCompiler compiler;
    scratch.Reset();
    struct Release {
        ~Release() { SetMainFileEditors(nullptr); }
    } release;
    korvel_fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    scratch.editor.text.assign(reinterpret_cast<const char*>(in.Rest()), in.RestSize());
    std::ofstream(scratch.dir + "/P.plc") << "";
    std::ofstream(scratch.dir + "/P.kak", std::ios::binary) << scratch.editor.text;
    KvProject& project = GetCurrentProject();
    project.SetPrjFile((scratch.dir + "/P.plc").c_str(), false);
    if (choice & 2)
        project.Insert(KvPrjObject("conf.qcf", false, false));

    ReadMainFileDirectives(0, true, (choice & 1) != 0);
    if (!WriteMainFileDirectives(0))
        return 0;
    // A history without its closing line gets the line in one pass and its lines in the next.
    ReadMainFileDirectives(0, true, true);
    KORVEL_FUZZ_CHECK(WriteMainFileDirectives(0));
    // The block as written is what the writer makes of it: read again and rewritten, it stays.
    const std::string written = scratch.editor.text;
    ReadMainFileDirectives(0, true, true);
    KORVEL_FUZZ_CHECK(WriteMainFileDirectives(0));
    KORVEL_FUZZ_CHECK(scratch.editor.text == written);
    return 0;
}
