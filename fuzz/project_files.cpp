// The project model's files as a user's disk holds them: the group file, the group options file,
// the controller project file and the directive block of the main file. Input: a choice byte, then
// the file's text; for the project file, a NUL byte splits it from the main file's text. The files
// lie in a scratch folder of this process, which is the current folder meanwhile.
#include "FuzzCompiler.h"
#include "FuzzProject.h"

#include "projects/KvMainFileDirectives.h"
#include "projects/KvProjectGroup.h"

#include <string>
#include <vector>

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
        break;
    }
    case 1:
        scratch.folder.Write("G/G.cfg", text);
        if (ReadGroupOptionsFile(0, scratch.folder.dir + "/G.kpr"))
            WriteGroupOptionsFile(0, scratch.folder.dir + "/G.kpr");
        break;
    case 2:
        scratch.folder.Write("P.plc", first);
        scratch.folder.Write("P.kak", second);
        GetCurrentProject().SetPrjFile((scratch.folder.dir + "/P.plc").c_str(), false);
        if (ReadPlcFile(0))
            WritePlcFile(0);
        break;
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
