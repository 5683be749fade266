// The main file's directive block as an editor window holds it: the program line, option lines,
// tags, history, libraries and files read into the project, the block written back, and the
// completed block read and written again without a change. Input: a choice byte (bit 0 the lists are
// rebuilt on the first read, bit 1 an IEC project), then the editor's text. The project lies in a
// scratch folder of this process, which is the current folder meanwhile.
#include "FuzzCompiler.h"
#include "FuzzProject.h"

#include "projects/IKvMainFileEditors.h"
#include "projects/KvMainFileDirectives.h"

#include <fstream>
#include <string>

namespace {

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

struct Scratch : korvel_fuzz::ProjectScratch {
    Editor editor;
    Scratch() : ProjectScratch("korvel-fuzz-main") { folder.Write("Lib/Stdlib_V10_20200101.klb", "library"); }
    // The editor, like the folder, is this target's only while an input runs.
    void Reset() {
        SetMainFileEditors(&editor);
        ProjectScratch::Reset();
    }
};

} // namespace

KORVEL_FUZZ_TARGET {
    korvel_fuzz::EnsureMessageTable();
    static Scratch scratch;
    // One compiler object at a time in a process: this input's, gone when it is done.
    NullCompiler compiler;
    scratch.Reset();
    struct Release {
        ~Release() { SetMainFileEditors(nullptr); }
    } release;
    korvel_fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    scratch.editor.text.assign(reinterpret_cast<const char*>(in.Rest()), in.RestSize());
    std::ofstream(scratch.folder.dir + "/P.plc") << "";
    std::ofstream(scratch.folder.dir + "/P.kak", std::ios::binary) << scratch.editor.text;
    KvProject& project = GetCurrentProject();
    project.SetPrjFile((scratch.folder.dir + "/P.plc").c_str(), false);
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
