// The project model's files as a user's disk holds them: the group file, the group options file,
// the controller project file and the directive block of the main file. Input: a choice byte, then
// the file's text; for the project file, a NUL byte splits it from the main file's text. The files
// lie in a scratch folder of this process, which is the current folder meanwhile.
#include "FuzzCompiler.h"
#include "FuzzProject.h"

#include "editor/KvSearchDialogState.h"
#include "editor/KvTextEditorOptions.h"
#include "projects/KvMainFileDirectives.h"
#include "projects/KvProjectGroup.h"
#include "projects/KvPrjMngrSection.h"
#include "projects/PlcProjectFile.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A section owner as the environment's subsystems register one: what it reads it writes back, and
// what it read the first time it reads again from the file as written.
struct Owner {
    std::string name;
    std::vector<std::int32_t> values;
    bool seen = false;

    KvSectionHooks Hooks()
    {
        return {[this](KvOFStream& out) {
                    if (!seen)
                        return;
                    out.BeginSection(name.c_str());
                    for (std::size_t i = 0; i < values.size(); ++i) {
                        out.BeginKey(("value" + std::to_string(i)).c_str());
                        out << values[i] << KvOFStream::EndLine;
                    }
                    out.EndSection();
                },
                [this](SectionFileTokenizer& in) {
                    values.clear();
                    seen = in.OpenSection(name.c_str());
                    if (!seen)
                        return;
                    for (int i = 0; i < 16; ++i) {
                        std::int32_t v = 0;
                        in.ClearFail();
                        if (!in.FindKey(("value" + std::to_string(i)).c_str(), true) || !in.GetInt(v))
                            break;
                        values.push_back(v);
                    }
                }};
    }
};

// The text editors' own section owner, from a fresh start: the search state it read.
class TextEditorOwner {
public:
    TextEditorOwner() {
        GetEditorSearchState() = {};
        KvTextEditorOptions::ResetToDefaults();
        RegisterTextEditorProjectSection();
    }
    ~TextEditorOwner() { UnregisterTextEditorProjectSection(); }
    TextEditorOwner(const TextEditorOwner&) = delete;
    TextEditorOwner& operator=(const TextEditorOwner&) = delete;

    static std::vector<std::string> Read() {
        const KvEditorSearchState& s = GetEditorSearchState();
        return {s.LastSearchText, s.LastReplaceText, s.DirHistory, s.MaskHistory, std::to_string(s.SearchOptions),
                std::to_string(s.FindInFilesOptions), std::to_string(KvTextEditorOptions::GlobalTabSizeST)};
    }
};

// The owners of one file registered for an input, and gone with it.
class Owners {
public:
    Owners(std::initializer_list<const char*> names, KvOptionsFile file) : file_(file)
    {
        for (const char* n : names)
            owners_.push_back(std::make_unique<Owner>(Owner{n, {}, false}));
        for (auto& o : owners_)
            RegisterSectionOwner(o->name, o->Hooks(), file_);
    }
    ~Owners()
    {
        for (auto& o : owners_)
            UnregisterSectionOwner(o->name, file_);
    }
    Owners(const Owners&) = delete;
    Owners& operator=(const Owners&) = delete;

    std::vector<std::pair<bool, std::vector<std::int32_t>>> Read() const
    {
        std::vector<std::pair<bool, std::vector<std::int32_t>>> read;
        for (const auto& o : owners_)
            read.emplace_back(o->seen, o->values);
        return read;
    }

private:
    KvOptionsFile file_;
    std::vector<std::unique_ptr<Owner>> owners_;
};

// The project manager's section through its own codec: what it read it writes back.
class PrjMngrOwner {
public:
    PrjMngrOwner() {
        RegisterSectionOwner("prjmngr", {[this](KvOFStream& out) { WritePrjMngrSection(out, state_); },
                                         [this](SectionFileTokenizer& in) {
                                             state_ = {};
                                             ReadPrjMngrSection(in, state_);
                                         }});
    }
    ~PrjMngrOwner() { UnregisterSectionOwner("prjmngr"); }
    PrjMngrOwner(const PrjMngrOwner&) = delete;
    PrjMngrOwner& operator=(const PrjMngrOwner&) = delete;
    std::pair<bool, std::vector<std::string>> Read() const { return {state_.ShowValueNodes, state_.ExpandedKeys}; }

private:
    KvPrjMngrTreeState state_;
};

} // namespace

KORVEL_FUZZ_TARGET
{
    korvel_fuzz::EnsureMessageTable();
    static korvel_fuzz::ProjectScratch scratch("korvel-fuzz-prj");
    // One compiler object at a time in a process: this input's, gone when it is done.
    NullCompiler compiler;
    scratch.Reset();
    korvel_fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    const std::string text(reinterpret_cast<const char*>(in.Rest()), in.RestSize());
    const std::size_t split = text.find('\0');
    const std::string first = text.substr(0, split);
    const std::string second = split == std::string::npos ? std::string() : text.substr(split + 1);

    switch (choice & 3) {
    case 0: {
        scratch.folder.Write("G.kpr", text);
        KvProjectGroup group;
        const int current = group.LoadGroupFile(scratch.folder.dir + "/G.kpr");
        KORVEL_FUZZ_CHECK(current >= -1 && current < static_cast<int>(group.GetProjectList().size()));
        for (int i = 0; i < static_cast<int>(group.GetProjectList().size()) && i < 64; ++i) {
            group.GetProjectDir(i);
            group.GetProjectName(i);
        }
        // The list stores and reads back to itself.
        const std::vector<std::string> list = group.GetProjectList();
        if (!list.empty()) {
            scratch.folder.Write("G2.kpr", KvProjectGroup::FormatGroupFile(list, current));
            KvProjectGroup again;
            KORVEL_FUZZ_CHECK(again.LoadGroupFile(scratch.folder.dir + "/G2.kpr") == current);
            KORVEL_FUZZ_CHECK(again.GetProjectList() == list);
        }
        // The names the manager shows find their entries.
        const std::vector<std::string> names = group.GetProjectNames();
        KORVEL_FUZZ_CHECK(names.size() == list.size());
        KORVEL_FUZZ_CHECK(group.GetProjectNamesWithPaths('|').size() == list.size());
        for (int i = 0; i < static_cast<int>(names.size()) && i < 64; ++i) {
            const int byName = group.GetNameIx(names[std::size_t(i)]);
            KORVEL_FUZZ_CHECK(byName >= 0 && byName <= i);
            const int byFile = group.GetProjectFileIx(group.GetProjectFile(i));
            KORVEL_FUZZ_CHECK(byFile >= 0 && byFile <= i);
        }
        // Edited as the manager edits it (every third project fails to open): the file saved after
        // each change reads back as the group it was saved from.
        if (group.GetGroupFileName().empty())
            break; // not a group file: nothing to save
        int opened = 0;
        group.OnOpenPlc = [&opened](const std::string&, bool, bool& success) { success = ++opened % 3 != 0; };
        group.SetCurProject(static_cast<int>(list.size()) - 1, false);
        const int added = group.AddToProjectList(scratch.folder.dir + "/New/New.plc");
        KORVEL_FUZZ_CHECK(added >= 0 && added < static_cast<int>(group.GetProjectList().size()));
        if (!names.empty())
            group.RemoveFromProjectList(names.front());
        const std::vector<std::string> edited = group.GetProjectList();
        const int editedCurrent = group.GetCurProjectIx();
        KORVEL_FUZZ_CHECK(group.CloseGroupFile());
        KvProjectGroup saved;
        KORVEL_FUZZ_CHECK(saved.LoadGroupFile(scratch.folder.dir + "/G.kpr") == editedCurrent);
        KORVEL_FUZZ_CHECK(saved.GetProjectList() == edited);
        // A single project is its own group file, never written.
        saved.LoadSingleProject(scratch.folder.dir + "/P.plc");
        KORVEL_FUZZ_CHECK(saved.GetProjectList().size() == 1 && saved.CloseGroupFile());
        break;
    }
    case 1: {
        Owners owners({"groupwatch", "compileropts"}, KvOptionsFile::Group);
        scratch.folder.Write("G/G.cfg", text);
        if (ReadGroupOptionsFile(0, scratch.folder.dir + "/G.kpr")) {
            const auto read = owners.Read();
            KORVEL_FUZZ_CHECK(WriteGroupOptionsFile(0, scratch.folder.dir + "/G.kpr"));
            KORVEL_FUZZ_CHECK(ReadGroupOptionsFile(0, scratch.folder.dir + "/G.kpr") && owners.Read() == read);
        }
        break;
    }
    case 2: {
        Owners owners({"plcwusb", "watches"}, KvOptionsFile::Project);
        TextEditorOwner textEditors;
        PrjMngrOwner prjMngr;
        scratch.folder.Write("P.plc", first);
        scratch.folder.Write("P.kak", second);
        GetCurrentProject().SetPrjFile((scratch.folder.dir + "/P.plc").c_str(), false);
        if (ReadPlcFile(0)) {
            const auto read = owners.Read();
            const auto readTree = prjMngr.Read();
            const auto readSearch = TextEditorOwner::Read();
            KORVEL_FUZZ_CHECK(WritePlcFile(0));
            KORVEL_FUZZ_CHECK(ReadPlcFile(0) && owners.Read() == read && prjMngr.Read() == readTree);
            KORVEL_FUZZ_CHECK(TextEditorOwner::Read() == readSearch);
        }
        break;
    }
    case 3: {
        scratch.folder.Write("P.plc", "");
        scratch.folder.Write("P.kak", text);
        GetCurrentProject().SetPrjFile((scratch.folder.dir + "/P.plc").c_str(), false);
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
