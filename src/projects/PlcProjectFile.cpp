/*
 * Writes and reads two kinds of sectioned text file, one for a controller project and one for a
 * project group, by handing one stream to a list of section owners in turn. A read also keeps the
 * raw text of the sections beside the header; a later write to the same path appends those that no
 * owner produced, so the read has to come first for them to survive. Registering an owner changes
 * the lists that both directions walk. Owners, registrations, kept sections and events live in
 * function-local statics, so they are shared by the whole process.
 */
#include "PlcProjectFile.h"

#include "compiler/Compiler380.h"
#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"
#include "KvKeySection.h"
#include "KvMainFileDirectives.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/KvPaths.h"
#include "KvProject.h"
#include "kvutils/SectionFileTokenizer.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>

namespace {

constexpr const char* kFormatName = "tARN";
constexpr const char* kFormatVersion = "4.3.00";
using Kind = KvKeySection::Kind;
constexpr KvOptionsFile kProjectFile = KvOptionsFile::Project;
constexpr KvOptionsFile kGroupFile = KvOptionsFile::Group;

KvKeySection& Environment() {
    // Built on the first call and then shared: the owner lists, the accessor and the reset all
    // work on this one object, so a value read into it is the value written back.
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

// A registered owner: a section name and its two hooks.
class KvHookSection : public IKvProjectSection {
public:
    KvHookSection(std::string name, KvSectionHooks hooks) : m_Name(std::move(name)), m_Hooks(std::move(hooks)) {}
    void WriteSection(KvOFStream& out) override {
        // An owner may have only one of the two hooks. An empty std::function must not be called,
        // as it would throw std::bad_function_call.
        if (m_Hooks.Write)
            m_Hooks.Write(out);
    }
    void ReadSection(SectionFileTokenizer& in) override {
        if (m_Hooks.Read)
            m_Hooks.Read(in);
    }
    std::string GetSectionName() const override { return m_Name; }
    // Changes the hooks inside the same object, so the owner lists that point to it stay valid.
    void SetHooks(KvSectionHooks hooks) { m_Hooks = std::move(hooks); }

private:
    std::string m_Name;
    KvSectionHooks m_Hooks;
};

// Owns the registered sections, with the project file's at index 0 and the group file's at 1. The
// owner lists hold raw pointers to them; unique_ptr keeps each object at its address while the
// vector grows.
std::vector<std::unique_ptr<KvHookSection>>& Registered(KvOptionsFile file) {
    static std::vector<std::unique_ptr<KvHookSection>> registered[2];
    return registered[file == KvOptionsFile::Group ? 1 : 0];
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// A section of a file as it stands: its name and its lines from the opening to the closing one,
// with their line ends.
struct RawSection {
    std::string name;
    std::string text;
};

// The top-level sections of a sectioned text: "[name]" up to the next "[/name]" (without case).
std::vector<RawSection> SplitSections(const std::string& text, bool* cutShort = nullptr) {
    std::vector<RawSection> sections;
    if (cutShort)
        *cutShort = false;
    // Returns the line at a position without its LF or CR LF and sets next to the start of the
    // following line, or to the text's size after the last one.
    auto lineAt = [&](std::size_t at, std::size_t& next) {
        std::size_t end = text.find('\n', at);
        next = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, (end == std::string::npos ? text.size() : end) - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = 0;
        const std::string line = lineAt(at, next);
        // What is not an opening line is skipped here, so text between sections is not kept. "[a]"
        // opens a section; "[]" is too short and "[/a]" is an end line.
        if (line.size() < 3 || line.front() != '[' || line.back() != ']' || line[1] == '/') {
            at = next;
            continue;
        }
        const std::string name = line.substr(1, line.size() - 2);
        const std::string closing = "[/" + name + "]";
        std::size_t scan = next;
        bool closed = false;
        // A section cut short (no end line) runs to the next section line, as its readers take it,
        // and is kept with its end line put back.
        std::size_t cut = std::string::npos;
        while (scan < text.size()) {
            std::size_t after = 0;
            const std::string inner = lineAt(scan, after);
            // Notes just the first opening line found inside the section. It is used only if no
            // end line turns up; otherwise the inner sections stay part of the outer one's text.
            if (cut == std::string::npos && inner.size() >= 3 && inner.front() == '[' && inner.back() == ']' &&
                inner[1] != '/')
                cut = scan;
            scan = after;
            if (SameName(inner, closing)) {
                closed = true;
                break;
            }
        }
        // In "[a]", "x=1", "[b]", "[/b]" the section a has no end line, so it is cut before "[b]",
        // gets "[/a]" added, and the search goes on at "[b]", which is then found as a section of
        // its own. Without a later opening line the section runs to the end of the text.
        if (!closed) {
            scan = cut == std::string::npos ? text.size() : cut;
            std::string kept = text.substr(at, scan - at);
            // Gives the end line a line of its own when the text stops in the middle of a line.
            if (!kept.empty() && kept.back() != '\n')
                kept += "\r\n";
            sections.push_back({name, kept + closing + "\r\n"});
            if (cutShort)
                *cutShort = true;
            // The cut lies behind the opening line just read, so each round moves forward and the
            // loop ends.
            at = scan;
            continue;
        }
        sections.push_back({name, text.substr(at, scan - at)});
        at = scan;
    }
    return sections;
}

// What the last read of each file found, and from which file.
struct KeptSections {
    std::string path;
    std::vector<RawSection> sections;
};

KeptSections& Kept(KvOptionsFile file) {
    // One slot for each kind of file, index 0 for the project and 1 for the group. A new read
    // replaces what the slot held, also when it was of another path.
    static KeptSections kept[2];
    return kept[file == KvOptionsFile::Group ? 1 : 0];
}

// True when a section of the file, owned or not, lacks its end line.
bool KeepSections(KvOptionsFile file, const std::string& path, const std::string& header) {
    // Read again as bytes, apart from the tokenizer, so that the line ends are kept as they are in
    // the file. A file that cannot be opened gives an empty text: the slot ends up empty and the
    // result is false.
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    KeptSections& kept = Kept(file);
    kept.path = path;
    kept.sections.clear();
    bool cutShort = false;
    // The header section is left out because each write makes its own; kept, it could be taken for
    // a section still to be appended.
    for (RawSection& section : SplitSections(text, &cutShort))
        if (!SameName(section.name, header))
            kept.sections.push_back(std::move(section));
    return cutShort;
}

// The current name of a section stored under an older one.
const char* CurrentName(const std::string& name) {
    // Two older names lead to the same current one, so a written "plcselection" makes both a kept
    // "realplc" and a kept "serline" superfluous.
    if (SameName(name, "realplc") || SameName(name, "serline"))
        return "plcselection";
    if (SameName(name, "plc"))
        return "plcwusb";
    return nullptr;
}

// Appends to the written file every kept section of that file that no owner wrote.
bool AppendKeptSections(KvOptionsFile file, const std::string& target, const std::string& written) {
    const KeptSections& kept = Kept(file);
    // Kept sections belong to the path they were read from, compared without case. Writing to
    // another path appends nothing, and that counts as success.
    if (kept.sections.empty() || !SameName(kept.path, target))
        return true;
    std::string text;
    {
        // The inner block closes this reader before the same file is opened for appending.
        std::ifstream in(written, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> present;
    for (const RawSection& section : SplitSections(text))
        present.push_back(section.name);
    auto isPresent = [&](const std::string& name) {
        return std::any_of(present.begin(), present.end(), [&](const std::string& p) { return SameName(p, name); });
    };
    std::ofstream out(written, std::ios::binary | std::ios::app);
    for (const RawSection& section : kept.sections) {
        const char* current = CurrentName(section.name);
        // A kept section is dropped if the owners wrote its name or the current name of an older
        // one. With "plcwusb" written, a kept "plc" goes; with no such owner it is written back
        // under its old name.
        if (isPresent(section.name) || (current != nullptr && isPresent(current)))
            continue;
        out << section.text;
        // The text holds at least the opening line, so back() has a character to look at.
        if (section.text.back() != '\n')
            out << "\r\n";
        out << "\r\n";
        // From here on the name counts as written, so of several kept sections with the same name
        // the first one is appended.
        present.push_back(section.name);
    }
    // Brings buffered output to the file first, so that a failure to write it shows in the state
    // returned.
    out.flush();
    return out.good();
}

KvProjectFileOwners DefaultOwners() {
    KvProjectFileOwners owners;
    // The four fixed places stay null here, so their sections are kept as raw text until an owner
    // is registered. Both sinks are statics, so each set of defaults points to the same two
    // objects.
    owners.ProjectSinks = {&Environment(), &PouEnvironment()};
    return owners;
}


// A section without its end line: what it holds was read and is written back.
constexpr int kMsgFileCutShort = 10042;

std::string Format(int id, const std::string& argument) {
    std::string format = GetMsgStr(id);
    // The extra 16 bytes cover the closing zero. A format of 20 characters with one %s and an
    // argument of 30 gets 66 bytes and needs 49.
    std::vector<char> buffer(format.size() + argument.size() + 16);
    std::snprintf(buffer.data(), buffer.size(), format.c_str(), argument.c_str());
    return buffer.data();
}

} // namespace

bool WriteSectionFile(const std::string& path, const std::function<void(KvOFStream&)>& body,
                      const KvOptionsFile* keptOf) {
    KvAtomicFile file(path);
    // Each early return from here on leaves without Commit, which is the step that replaces the
    // target.
    if (file.GetTempPath().empty())
        return false;
    KvOFStream out(file.GetTempPath());
    if (!out.IsOpen())
        return false;
    body(out);
    // Closed before the check and before AppendKeptSections, which opens the same temporary file
    // to read and extend it.
    out.Close();
    if (out.GetState() != 0)
        return false;
    // Done before the commit, so the kept sections reach the target together with the owners' ones
    // or not at all.
    if (keptOf != nullptr && !AppendKeptSections(*keptOf, path, file.GetTempPath()))
        return false;
    return file.Commit();
}

namespace {

KvProjectFileEvents& Events() {
    static KvProjectFileEvents events;
    return events;
}

} // namespace

void SetProjectFileEvents(KvProjectFileEvents events) { Events() = std::move(events); }

KvProjectFileOwners& GetProjectFileOwners() {
    // Filled with the defaults on the first call only. Registering and unregistering change this
    // object in place, so a reference to it sees the changes.
    static KvProjectFileOwners owners = DefaultOwners();
    return owners;
}

void ResetProjectFileOwners() {
    // The lists are replaced first because they hold raw pointers to the registered sections that
    // the loop below destroys.
    GetProjectFileOwners() = DefaultOwners();
    for (KvOptionsFile file : {KvOptionsFile::Project, KvOptionsFile::Group}) {
        Registered(file).clear();
        Kept(file) = {};
    }
    // The new lists point to the same static sections as before, so their values have to be reset
    // separately.
    for (KvKeySection* s : {&Environment(), &PouEnvironment()})
        s->Reset();
}

namespace {

// The fixed place of a project-file owner, or null for a sink.
IKvProjectSection** FixedPlace(KvProjectFileOwners& owners, const std::string& name) {
    // Returns the address of the member, not the owner in it, so that callers can test and replace
    // it. It serves the live owners and a set of defaults alike.
    if (SameName(name, "plcselection"))
        return &owners.PlcSelection;
    if (SameName(name, "plcwusb"))
        return &owners.PlcController;
    if (SameName(name, "prjmngr"))
        return &owners.PrjMngr;
    if (SameName(name, "txtextsyneditor"))
        return &owners.TextEditor;
    return nullptr;
}

std::vector<IKvProjectSection*>& Sinks(KvProjectFileOwners& owners, KvOptionsFile file) {
    return file == KvOptionsFile::Group ? owners.GroupSinks : owners.ProjectSinks;
}

} // namespace

void RegisterSectionOwner(const std::string& name, KvSectionHooks hooks, KvOptionsFile file) {
    auto& registered = Registered(file);
    // Registering a name again swaps the hooks and leaves the section's place in the file
    // unchanged.
    for (auto& r : registered)
        if (SameName(r->GetSectionName(), name)) {
            r->SetHooks(std::move(hooks));
            return;
        }
    registered.push_back(std::make_unique<KvHookSection>(name, std::move(hooks)));
    IKvProjectSection* owner = registered.back().get();
    KvProjectFileOwners& owners = GetProjectFileOwners();
    // Fixed places exist for the project file alone. In the group file a name such as "prjmngr"
    // becomes an ordinary sink.
    if (IKvProjectSection** place = file == KvOptionsFile::Project ? FixedPlace(owners, name) : nullptr) {
        *place = owner;
        return;
    }
    std::vector<IKvProjectSection*>& sinks = Sinks(owners, file);
    // A sink of the same name is replaced where it stands: registering "environment" takes the
    // first sink's position from the default section. A new name goes to the end.
    for (IKvProjectSection*& sink : sinks)
        if (sink != nullptr && SameName(sink->GetSectionName(), name)) {
            sink = owner;
            return;
        }
    sinks.push_back(owner);
}

void UnregisterSectionOwner(const std::string& name, KvOptionsFile file) {
    auto& registered = Registered(file);
    auto it = std::find_if(registered.begin(), registered.end(),
                           [&](const auto& r) { return SameName(r->GetSectionName(), name); });
    // A default section that was not registered is not found here either, so it cannot be removed
    // this way.
    if (it == registered.end())
        return;
    IKvProjectSection* owner = it->get();
    KvProjectFileOwners& owners = GetProjectFileOwners();
    // A fresh set of defaults shows what belongs in the place once the owner is gone: null for the
    // fixed places, a default section for "environment" and "pouenvironment" in the project file.
    KvProjectFileOwners defaults = DefaultOwners();
    if (IKvProjectSection** place = file == KvOptionsFile::Project ? FixedPlace(owners, name) : nullptr) {
        // The place is given back only if it still holds this owner; one that was put there
        // directly stays.
        if (*place == owner)
            *place = *FixedPlace(defaults, name);
    } else {
        std::vector<IKvProjectSection*>& sinks = Sinks(owners, file);
        IKvProjectSection* standIn = nullptr;
        for (IKvProjectSection* d : Sinks(defaults, file))
            if (SameName(d->GetSectionName(), name))
                standIn = d;
        for (auto s = sinks.begin(); s != sinks.end(); ++s)
            if (*s == owner) {
                // Unregistering "pouenvironment" puts the default section back at the same
                // position. A name without a default leaves the list.
                if (standIn != nullptr)
                    *s = standIn;
                else
                    sinks.erase(s);
                // The loop has to stop here, as erase makes its iterator invalid.
                break;
            }
    }
    // Destroys the owner, so it has to come after the lists have let go of it.
    registered.erase(it);
}

std::vector<std::string> GetKeptSectionNames(KvOptionsFile file) {
    std::vector<std::string> names;
    for (const RawSection& section : Kept(file).sections)
        names.push_back(section.name);
    return names;
}

KvKeySection& GetDefaultEnvironmentSection() { return Environment(); }
KvKeySection& GetDefaultPouEnvironmentSection() { return PouEnvironment(); }

std::string GetGroupOptionsFileName(const std::string& groupFile) {
    // The directory is joined without a separator, so SplitPath has to return it with its closing
    // one.
    PathParts parts = SplitPath(platform::ConvertStoredPath(groupFile));
    return parts.dir + parts.name + "/" + parts.name + ".cfg";
}

bool WritePlcFileHeader(HWND owner, const std::string& path) {
    // No options file is named, so sections kept from an earlier read do not get into the new
    // file.
    if (WriteSectionFile(path, [](KvOFStream& out) {
            out.BeginSection("project");
            out.WriteVersion(kFormatName, kFormatVersion);
            out.EndSection();
        }))
        return true;
    ShowMessageBoxStr(owner, GetMsgStrOr(19977, "Nelze vytvořit .plc soubor."), MB_ICONERROR);
    return false;
}

bool WritePlcFile(HWND owner) {
    KvProject& project = GetCurrentProject();
    if (!project.HasPrjFile())
        return true;
    KvProjectFileOwners& owners = GetProjectFileOwners();
    // The order here is the order in the file: header, compiler options, fixed places, sinks,
    // event sinks. WriteSectionFile puts the kept sections behind them, once it can see which
    // names were written.
    bool written = WriteSectionFile(project.ExtensionToFile(".plc"), [&](KvOFStream& out) {
        out.BeginSection("project");
        out.WriteVersion(kFormatName, kFormatVersion);
        out.EndSection();
        if (TheCompiler380 != nullptr)
            TheCompiler380->StoreOptions(out);
        for (IKvProjectSection* s : {owners.PlcSelection, owners.PlcController, owners.PrjMngr, owners.TextEditor})
            if (s != nullptr)
                s->WriteSection(out);
        // Only the fixed places may be null; an entry in the sink list has to point to a section.
        for (IKvProjectSection* sink : owners.ProjectSinks)
            sink->WriteSection(out);
        if (Events().SaveControler)
            Events().SaveControler(out);
    }, &kProjectFile);
    if (written)
        return true;
    // A failed write is reported too, and the old file stays as it was.
    ShowMessageBoxStr(owner, GetMsgStrOr(19977, "Nelze vytvořit .plc soubor."), MB_ICONERROR);
    return false;
}

bool ReadPlcFile(HWND owner) {
    KvProject& project = GetCurrentProject();
    if (!project.HasPrjFile())
        return false;
    SectionFileTokenizer in;
    if (!in.Open(project.GetPrjFile().c_str())) {
        ShowMessageBoxStr(owner, GetMsgStrOrWith(19979, "Soubor automatu '%s' neexistuje!", project.GetPrjFile()),
                          MB_ICONERROR);
        return false;
    }
    // Set before the first section is looked for, so that a section without its end line is still
    // read. The warning at the end of the read tells the user.
    in.AcceptUnclosedSections = true;
    if (!in.CheckHeader("project")) {
        ShowMessageBoxStr(owner, GetMsgStrOr(19978, "Neznámá verze souboru automatu."), MB_ICONERROR);
        return false;
    }
    // The readers share one tokenizer. Clearing the fail state after each keeps a section that one
    // of them did not find from spoiling the next one's search.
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
    if (Events().OpenControler) {
        Events().OpenControler(project.GetPrjFile(), in);
        in.ClearFail();
    }
    // KeepSections has to stand first: after the || it would be skipped whenever the tokenizer had
    // seen an unclosed section, and nothing would be kept for the next write. The two returns
    // after a failed opening or header check come earlier, so they leave the previously kept
    // sections as they were.
    if (KeepSections(KvOptionsFile::Project, project.GetPrjFile(), "project") || in.SawUnclosedSection())
        ShowMessageBoxStr(owner, Format(kMsgFileCutShort, project.GetPrjFile()), MB_ICONWARNING);
    return true;
}

bool WriteGroupOptionsFile(HWND owner, const std::string& groupFile) {
    // Without a group there is nothing to write, which counts as success; ReadGroupOptionsFile
    // returns false for the same empty name.
    if (groupFile.empty())
        return true;
    const std::string name = GetGroupOptionsFileName(groupFile);
    bool written = WriteSectionFile(name, [&](KvOFStream& out) {
        out.BeginSection("common");
        out.WriteVersion(kFormatName, kFormatVersion);
        out.EndSection();
        for (IKvProjectSection* sink : GetProjectFileOwners().GroupSinks)
            sink->WriteSection(out);
        if (Events().SaveProject)
            Events().SaveProject(out);
    }, &kGroupFile);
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
    in.AcceptUnclosedSections = true;
    // The header is "common" here, so a project file, whose header is "project", is not taken for
    // group options. The sinks are not called then and keep their values.
    if (!in.CheckHeader("common"))
        return false;
    in.ClearFail();
    for (IKvProjectSection* sink : GetProjectFileOwners().GroupSinks) {
        sink->ReadSection(in);
        in.ClearFail();
    }
    if (Events().LoadProject) {
        Events().LoadProject(in);
        in.ClearFail();
    }
    // As in ReadPlcFile, KeepSections goes first so that the || cannot skip it. It fills the group
    // file's own slot and leaves the project's alone.
    if (KeepSections(KvOptionsFile::Group, name, "common") || in.SawUnclosedSection())
        ShowMessageBoxStr(owner, Format(kMsgFileCutShort, name), MB_ICONWARNING);
    return true;
}
