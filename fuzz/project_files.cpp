// The project model's files as a user's disk holds them: the group file, the group options file,
// the controller project file and the directive block of the main file. Input: a choice byte, then
// the file's text; for the project file, a NUL byte splits it from the main file's text. The files
// lie in a scratch folder of this process, which is the current folder meanwhile.
#include "FuzzSupport.h"

#include "Compiler380.h"
#include "HeadlessWindowLayer.h"
#include "KvLibraries.h"
#include "KvMainFileDirectives.h"
#include "KvMsgTable.h"
#include "KvProgramIdentification.h"
#include "KvProject.h"
#include "KvProjectGroup.h"
#include "PlcProjectFile.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The English texts the target's output holds; loaded again when another target of the replay
// dropped the table (the message-table target frees it after each input).
void EnsureMessageTable()
{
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

struct Scratch {
    std::string dir;
    platform::HeadlessWindowLayer windows;
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "korvel-fuzz-prj-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        dir = pattern;
        fs::create_directory(dir + "/Lib");
        fs::current_path(dir);
        KvLibraries::SetSystemLibDir(dir + "/Lib");
    }
    // Empties the folder but for the library folder.
    void Reset()
    {
        // Other targets of the replay share the folder and the library folder.
        fs::current_path(dir);
        KvLibraries::SetSystemLibDir(dir + "/Lib");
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
    void Write(const std::string& name, const std::string& text) const
    {
        fs::create_directories(fs::path(dir + "/" + name).parent_path());
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
};

} // namespace

KORVEL_FUZZ_TARGET
{
    EnsureMessageTable();
    // Never destroyed: the window layer would outlive the model's own
    // statics at exit. Only the folder goes.
    static Scratch& scratch = *new Scratch;
    static struct Remover {
        std::string dir;
        ~Remover()
        {
            std::error_code ec;
            fs::current_path(fs::temp_directory_path(), ec);
            fs::remove_all(dir, ec);
        }
    } remover{scratch.dir};
    // One compiler object at a time in a process: this input's, gone when it is done.
    FuzzCompiler compiler;
    scratch.Reset();
    korvel_fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    const std::string text(reinterpret_cast<const char*>(in.Rest()), in.RestSize());
    const std::size_t split = text.find('\0');
    const std::string first = text.substr(0, split);
    const std::string second = split == std::string::npos ? std::string() : text.substr(split + 1);

    switch (choice & 3) {
    case 0: {
        scratch.Write("G.kpr", text);
        KvProjectGroup group;
        const int current = group.LoadGroupFile(scratch.dir + "/G.kpr");
        KORVEL_FUZZ_CHECK(current >= -1 && current < static_cast<int>(group.GetProjectList().size()));
        for (int i = 0; i < static_cast<int>(group.GetProjectList().size()) && i < 64; ++i) {
            group.GetProjectDir(i);
            group.GetProjectName(i);
        }
        // The list stores and reads back to itself.
        const std::vector<std::string> list = group.GetProjectList();
        if (!list.empty()) {
            scratch.Write("G2.kpr", KvProjectGroup::FormatGroupFile(list, current));
            KvProjectGroup again;
            KORVEL_FUZZ_CHECK(again.LoadGroupFile(scratch.dir + "/G2.kpr") == current);
            KORVEL_FUZZ_CHECK(again.GetProjectList() == list);
        }
        break;
    }
    case 1:
        scratch.Write("G/G.cfg", text);
        if (ReadGroupOptionsFile(0, scratch.dir + "/G.kpr"))
            WriteGroupOptionsFile(0, scratch.dir + "/G.kpr");
        break;
    case 2:
        scratch.Write("P.plc", first);
        scratch.Write("P.kak", second);
        GetCurrentProject().SetPrjFile((scratch.dir + "/P.plc").c_str(), false);
        if (ReadPlcFile(0))
            WritePlcFile(0);
        break;
    case 3: {
        scratch.Write("P.plc", "");
        scratch.Write("P.kak", text);
        GetCurrentProject().SetPrjFile((scratch.dir + "/P.plc").c_str(), false);
        // Read, written back, read again from the block as written.
        const bool rebuild = (choice & 4) != 0;
        ReadMainFileDirectives(0, true, rebuild);
        WriteMainFileDirectives(0);
        ReadMainFileDirectives(0, true, rebuild);
        break;
    }
    }
    return 0;
}
