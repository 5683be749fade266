#include "PlcProjectFile.h"

#include "Compiler380.h"
#include "Files.h"
#include "KvAtomicFile.h"
#include "KvKeySection.h"
#include "KvMainFileDirectives.h"
#include "KvMessageBox.h"
#include "KvMsgTable.h"
#include "KvOFStream.h"
#include "KvPaths.h"
#include "KvProject.h"
#include "SectionFileTokenizer.h"

#include <cstdio>
#include <functional>

namespace {

constexpr const char* kFormatName = "tARN";
constexpr const char* kFormatVersion = "4.3.00";
using Kind = KvKeySection::Kind;

KvKeySection& PlcSelection() {
    static KvKeySection section("plcselection",
                                {{"chanel", Kind::Int, 0, nullptr, false},
                                 {"speed", Kind::Int, 0, nullptr, false},
                                 {"tout", Kind::Int, 0, nullptr, false},
                                 {"parity", Kind::Bool, 0, nullptr, false},
                                 {"rs485", Kind::Bool, 0, nullptr, false},
                                 {"dtron", Kind::Bool, 0, nullptr, true},
                                 {"ipaddr", Kind::Text, 0, "", false},
                                 {"iptout", Kind::Int, 1000, nullptr, true},
                                 {"iptcptunnel", Kind::Bool, 0, nullptr, true},
                                 {"korvelplc", Kind::Bool, 0, nullptr, false},
                                 {"usbtout", Kind::Int, 0, nullptr, false},
                                 {"modeminit", Kind::Text, 0, "", false},
                                 {"modemphnum", Kind::Text, 0, "", false},
                                 {"modemtonedial", Kind::Bool, 1, nullptr, true}},
                                {"realplc"});
    return section;
}

KvKeySection& Environment() {
    static KvKeySection section("environment", {{"aopts", Kind::Bool, 0, nullptr, false},
                                                {"adsktp", Kind::Bool, 0, nullptr, false},
                                                {"aedfiles", Kind::Bool, 0, nullptr, false},
                                                {"compsnd", Kind::Bool, 0, nullptr, false},
                                                {"autorld", Kind::Bool, 0, nullptr, false},
                                                {"savbco", Kind::Bool, 0, nullptr, false},
                                                {"delbco", Kind::Bool, 0, nullptr, false},
                                                {"docomp", Kind::Bool, 0, nullptr, false},
                                                {"prefabsiec", Kind::Bool, 0, nullptr, false},
                                                {"hkshift", Kind::Bool, 0, nullptr, false},
                                                {"disbaleundock", Kind::Bool, 0, nullptr, false},
                                                {"restoreinspectors", Kind::Bool, 1, nullptr, true},
                                                {"hideinspectorsonhalt", Kind::Bool, 1, nullptr, true},
                                                {"showinspectorsonrun", Kind::Bool, 1, nullptr, true}});
    return section;
}

KvKeySection& PouEnvironment() {
    static KvKeySection section("pouenvironment", {{"dockinspect", Kind::Int, 1, nullptr, true},
                                                   {"visiblei", Kind::Bool, 0, nullptr, false},
                                                   {"visiblel", Kind::Bool, 0, nullptr, false},
                                                   {"visibleo", Kind::Bool, 0, nullptr, false}});
    return section;
}

KvKeySection& CompilerOpts() {
    static KvKeySection section("compileropts", {{"libdir", Kind::Bool, 1, nullptr, true},
                                                 {"crypt", Kind::Bool, 0, nullptr, true}});
    return section;
}

KvProjectFileOwners DefaultOwners() {
    KvProjectFileOwners owners;
    owners.PlcSelection = &PlcSelection();
    owners.ProjectSinks = {&Environment(), &PouEnvironment()};
    owners.GroupSinks = {&CompilerOpts()};
    return owners;
}

// Writes through a temporary file; the target is replaced only when every byte was written.
bool WriteSectionFile(const std::string& path, const std::function<void(KvOFStream&)>& body) {
    KvAtomicFile file(path);
    if (file.GetTempPath().empty())
        return false;
    KvOFStream out(file.GetTempPath());
    if (!out.IsOpen())
        return false;
    body(out);
    out.Close();
    if (out.GetState() != 0)
        return false;
    return file.Commit();
}

std::string Format(int id, const std::string& argument) {
    std::string format = GetMsgStr(id);
    std::vector<char> buffer(format.size() + argument.size() + 16);
    std::snprintf(buffer.data(), buffer.size(), format.c_str(), argument.c_str());
    return buffer.data();
}

} // namespace

KvProjectFileOwners& GetProjectFileOwners() {
    static KvProjectFileOwners owners = DefaultOwners();
    return owners;
}

void ResetProjectFileOwners() {
    GetProjectFileOwners() = DefaultOwners();
    for (KvKeySection* s : {&PlcSelection(), &Environment(), &PouEnvironment(), &CompilerOpts()})
        s->Reset();
}

KvKeySection& GetDefaultPlcSelectionSection() { return PlcSelection(); }
KvKeySection& GetDefaultEnvironmentSection() { return Environment(); }
KvKeySection& GetDefaultPouEnvironmentSection() { return PouEnvironment(); }
KvKeySection& GetDefaultCompilerOptsSection() { return CompilerOpts(); }

std::string GetGroupOptionsFileName(const std::string& groupFile) {
    PathParts parts = SplitPath(platform::ConvertStoredPath(groupFile));
    return parts.dir + parts.name + "/" + parts.name + ".cfg";
}

bool WritePlcFileHeader(HWND owner, const std::string& path) {
    if (WriteSectionFile(path, [](KvOFStream& out) {
            out.BeginSection("project");
            out.WriteVersion(kFormatName, kFormatVersion);
            out.EndSection();
        }))
        return true;
    ShowMessageBoxStr(owner, "Nelze vytvořit .plc soubor.", MB_ICONERROR);
    return false;
}

bool WritePlcFile(HWND owner) {
    KvProject& project = GetCurrentProject();
    if (!project.HasPrjFile())
        return true;
    KvProjectFileOwners& owners = GetProjectFileOwners();
    bool written = WriteSectionFile(project.ExtensionToFile(".plc"), [&](KvOFStream& out) {
        out.BeginSection("project");
        out.WriteVersion(kFormatName, kFormatVersion);
        out.EndSection();
        if (TheCompiler380 != nullptr)
            TheCompiler380->StoreOptions(out);
        for (IKvProjectSection* s : {owners.PlcSelection, owners.PlcController, owners.PrjMngr, owners.TextEditor})
            if (s != nullptr)
                s->WriteSection(out);
        for (IKvProjectSection* sink : owners.ProjectSinks)
            sink->WriteSection(out);
    });
    if (written)
        return true;
    // A failed write is reported too, and the old file stays as it was.
    ShowMessageBoxStr(owner, "Nelze vytvořit .plc soubor.", MB_ICONERROR);
    return false;
}

bool ReadPlcFile(HWND owner) {
    KvProject& project = GetCurrentProject();
    if (!project.HasPrjFile())
        return false;
    SectionFileTokenizer in;
    if (!in.Open(project.GetPrjFile().c_str())) {
        ShowMessageBoxStr(owner, "Soubor automatu '" + project.GetPrjFile() + "' neexistuje!", MB_ICONERROR);
        return false;
    }
    if (!in.CheckHeader("project")) {
        ShowMessageBoxStr(owner, "Neznámá verze souboru automatu.", MB_ICONERROR);
        return false;
    }
    in.ClearFail();
    if (TheCompiler380 != nullptr)
        TheCompiler380->LoadOptions(in);
    in.ClearFail();
    if (ReadMainFileDirectives(owner, true, true))
        WriteMainFileDirectives(owner);
    KvProjectFileOwners& owners = GetProjectFileOwners();
    for (IKvProjectSection* s : {owners.PlcSelection, owners.PlcController, owners.PrjMngr, owners.TextEditor})
        if (s != nullptr) {
            s->ReadSection(in);
            in.ClearFail();
        }
    for (IKvProjectSection* sink : owners.ProjectSinks) {
        sink->ReadSection(in);
        in.ClearFail();
    }
    return true;
}

bool WriteGroupOptionsFile(HWND owner, const std::string& groupFile) {
    if (groupFile.empty())
        return true;
    const std::string name = GetGroupOptionsFileName(groupFile);
    bool written = WriteSectionFile(name, [&](KvOFStream& out) {
        out.BeginSection("common");
        out.WriteVersion(kFormatName, kFormatVersion);
        out.EndSection();
        for (IKvProjectSection* sink : GetProjectFileOwners().GroupSinks)
            sink->WriteSection(out);
    });
    if (written)
        return true;
    ShowMessageBoxStr(owner, Format(10022, name), MB_ICONERROR);
    return false;
}

bool ReadGroupOptionsFile(HWND owner, const std::string& groupFile) {
    if (groupFile.empty())
        return false;
    const std::string name = GetGroupOptionsFileName(groupFile);
    SectionFileTokenizer in;
    if (!in.Open(name.c_str())) {
        ShowMessageBoxStr(owner, Format(10023, name), MB_ICONERROR);
        return false;
    }
    if (!in.CheckHeader("common"))
        return false;
    in.ClearFail();
    for (IKvProjectSection* sink : GetProjectFileOwners().GroupSinks) {
        sink->ReadSection(in);
        in.ClearFail();
    }
    return true;
}
