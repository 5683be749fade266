#include "KvMainFileDirectives.h"

#include "compiler/Compiler380.h"
#include "platform/win/Files.h"
#include "IKvMainFileEditors.h"
#include "platform/win/KvAtomicFile.h"
#include "kvutils/KvBroadcast.h"
#include "KvLibraries.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "KvProgramIdentification.h"
#include "KvProject.h"
#include "KvProjectLibraries.h"
#include "kvutils/KvSkipBlanks.h"
#include "KvTextLines.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

IKvMainFileEditors* g_Editors = nullptr;

const char* const kKnownTags[] = {";<ActionName/>", ";<Programmer/>", ";<FirmName/>", ";<Copyright/>"};

std::string Format(const std::string& format, auto... args) {
    std::vector<char> buffer(format.size() + 256);
    std::snprintf(buffer.data(), buffer.size(), format.c_str(), args...);
    return buffer.data();
}

// A message text without the line end at its end.
std::string LineText(int id) {
    std::string text = GetMsgStr(id);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

bool IsTagLine(const char* p) { return p[0] == ';' && p[1] == '<' && std::strstr(p, "/>") != nullptr; }

// Which of the four known tags the line is, or -1.
int KnownTag(const char* p) {
    for (int i = 0; i < 4; ++i)
        if (strncasecmp(p, kKnownTags[i], std::strlen(kKnownTags[i])) == 0)
            return i;
    return -1;
}

std::string* TagValue(KvProgramIdentification& id, int tag) {
    switch (tag) {
    case 0: return &id.ActionName;
    case 1: return &id.Programmer;
    case 2: return &id.FirmName;
    default: return &id.Copyright;
    }
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A file operand the block can write in double quotes and read back the same.
bool WritableName(const char* name) { return name[0] != '\0' && std::strchr(name, '"') == nullptr; }

// The lines of the main file: the editor's text when one holds it, else the file's.
enum class Source { Ok, EditorFailed, FileFailed };
Source GetMainFileLines(HWND owner, const std::string& mainFile, std::vector<std::string>& lines) {
    std::string text;
    IKvMainFileEditors* editors = GetMainFileEditors();
    if (editors != nullptr && editors->HoldsFile(mainFile)) {
        if (!editors->GetText(mainFile, text)) {
            ShowMessageBoxStr(owner, Format(GetMsgStr(10024), mainFile.c_str()), MB_ICONERROR);
            return Source::EditorFailed;
        }
    } else if (!ReadTextFile(mainFile, text)) {
        return Source::FileFailed;
    }
    lines = SplitTextLines(text);
    return Source::Ok;
}

void ReportLineError(HWND owner, const std::string& mainFile, int line, const std::string& what) {
    if (IKvMainFileEditors* editors = GetMainFileEditors())
        editors->OpenFileAtLine(mainFile, line);
    ShowMessageBoxStr(owner, Format(GetMsgStr(10027), what.c_str(), mainFile.c_str()), MB_ICONWARNING);
}

std::string ProgramLine(const KvProgramIdentification& id) {
    return "#program " + id.ProgramName + " , V" + std::to_string(id.Version) + "." + std::to_string(id.SubVersion);
}

// The block's history: the first opening line after the first program line (from the first line when
// there is none) and the first closing line after it.
struct History {
    std::size_t open = std::string::npos, close = std::string::npos;
    // A line between a closed history's opening and closing lines is a history line whatever it holds:
    // the writer puts the history there, and a history line that looked like a tag would be read as one.
    bool Holds(std::size_t n) const { return close != std::string::npos && n > open && n < close; }
};
History FindHistory(const std::vector<std::string>& lines) {
    History h;
    std::size_t from = 0;
    for (std::size_t n = 0; n < lines.size(); ++n)
        if (StartsWithKeyword(lines[n].c_str(), "#program")) {
            from = n + 1;
            break;
        }
    for (std::size_t n = from; n < lines.size() && h.open == std::string::npos; ++n)
        if (StartsWithKeyword(lines[n].c_str(), ";<History>"))
            h.open = n;
    for (std::size_t n = h.open + 1; h.open != std::string::npos && n < lines.size(); ++n)
        if (StartsWithKeyword(lines[n].c_str(), ";</History>")) {
            h.close = n;
            break;
        }
    return h;
}

// Inserting lines keeps the remembered positions on the lines they named.
struct LineList {
    std::vector<std::string> lines;
    std::vector<int*> marks;
    void Insert(int at, const std::vector<std::string>& add) {
        if (at < 0)
            at = 0;
        if (at > static_cast<int>(lines.size()))
            at = static_cast<int>(lines.size());
        lines.insert(lines.begin() + at, add.begin(), add.end());
        for (int* m : marks)
            if (*m >= at)
                *m += static_cast<int>(add.size());
    }
    void EnsureEmptyAt(int& at) {
        if (at < static_cast<int>(lines.size()) && lines[at].empty())
            return;
        Insert(at, {""});
    }
};

} // namespace

void SetMainFileEditors(IKvMainFileEditors* editors) { g_Editors = editors; }
IKvMainFileEditors* GetMainFileEditors() { return g_Editors; }

CpmOptions& GetProjectCpmOptions() {
    static CpmOptions withoutCompiler;
    return TheCompiler380 != nullptr ? TheCompiler380->m_CpmOptions : withoutCompiler;
}

char CpmTypeLetter(int type) { return GetCpmTypeLetter(type); }

bool StartsWithKeyword(const char* line, const char* keyword) {
    const char* p = SkipBlanks(line);
    return p != nullptr && strncasecmp(p, keyword, std::strlen(keyword)) == 0;
}

std::vector<std::string> BuildOptionLines(const CpmOptions& o) {
    std::vector<std::string> lines;
    const char letter[2] = {CpmTypeLetter(o.type), 0};
    lines.push_back(Format(LineText(2180), static_cast<unsigned>(o.type), letter));
    const std::int32_t max = GetRemanentZoneLimit(o.type);
    if (o.remanentZone > max)
        lines.push_back(Format(LineText(2182), static_cast<unsigned>(max), static_cast<unsigned>(o.remanentZone)));
    else
        lines.push_back(Format(LineText(2181), static_cast<unsigned>(o.remanentZone)));
    lines.push_back(Format(LineText(2183), static_cast<unsigned>(o.firstAlarm * 10)));
    lines.push_back(Format(LineText(2184), static_cast<unsigned>(o.maxCycle * 10)));
    lines.push_back(LineText(o.startMode != 0 ? 2185 : 2186));
    lines.push_back(LineText(o.outputBlocking == 2 ? 2187 : o.outputBlocking == 1 ? 2188 : 2189));
    lines.push_back(LineText(o.runEnabling == 1 ? 2190 : o.runEnabling == 2 ? 2191 : 2192));
    lines.push_back(LineText(o.protectedTables != 0 ? 2194 : 2193));
    if (IsLargeCpmType(o.type))
        lines.push_back(LineText((o.autoSummerTime & 0xFF) != 0 ? 2196 : 2195));
    return lines;
}

std::vector<std::string> NewMainFileLines(const std::string& programName) {
    return {LineText(10012), LineText(10013), "", "#program " + programName + " , V1.0", LineText(2165), "",
            LineText(2165)};
}

bool IsCompilerNameChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '?' ||
           c == '@' || (c >= 0x80 && c <= 0xAB);
}

namespace {

// The identification from a "#program" line's text after the keyword; true when the name stored
// differs from the one read (cut, or renamed by the naming rule because another project of the group
// declares it). A rule that fails is reported, and the name is kept normalised.
bool ApplyProgramDirective(HWND owner, const char* text) {
    KvProgramIdentification& id = GetProgramIdentification();
    const char* p = SkipBlanks(text);
    const char* start = p;
    while (*p && IsCompilerNameChar(static_cast<unsigned char>(*p)))
        ++p;
    const std::string name(start, p);
    try {
        id.SetProgramName(name);
    } catch (const std::exception& e) {
        id.ProgramName = KvProgramIdentification::NormalizeProgramName(name);
        ShowMessageBoxStr(owner, e.what(), MB_ICONERROR);
    }
    id.Version = 1;
    id.SubVersion = 0;
    id.Build = 0;
    // One digit each, as the program's identification block holds them.
    if (const char* comma = std::strchr(p, ',')) {
        if (const char* v = std::strchr(comma, 'V')) {
            const char* d = SkipBlanks(v + 1);
            if (*d >= '0' && *d <= '9')
                id.Version = *d - '0';
            if (const char* dot = std::strchr(v, '.')) {
                const char* s = SkipBlanks(dot + 1);
                if (*s >= '0' && *s <= '9')
                    id.SubVersion = *s - '0';
            }
        }
    }
    return id.ProgramName != name;
}

} // namespace

void ParseProgramDirective(HWND owner, const char* text) {
    if (ApplyProgramDirective(owner, text) && GetCurrentProject().GetCount() > 0)
        WriteMainFileDirectives(owner);
}

bool ReadMainFileDirectives(HWND owner, bool force, bool rebuildLists) {
    KvProject& project = GetCurrentProject();
    const std::string mainFile = project.GetMainFile();
    if (mainFile.empty())
        return false;
    IKvMainFileEditors* editors = GetMainFileEditors();
    if (editors != nullptr && editors->HoldsFile(mainFile)) {
        bool reloaded = editors->ReloadChangedFile(mainFile);
        if (!force && !reloaded)
            return false;
    } else if (!force) {
        return false;
    }
    // The text first: a main file that cannot be read leaves the project's lists as they are.
    std::vector<std::string> lines;
    if (GetMainFileLines(owner, mainFile, lines) != Source::Ok)
        return false;

    KvLibraries& libraries = GetCurrentLibraries();
    std::vector<KvLibObject> oldLibs;
    std::vector<KvPrjObject> oldFiles;
    const bool iec = project.IsIECProject();
    if (rebuildLists) {
        for (int i = 0; i < libraries.GetCount(); ++i)
            oldLibs.push_back(libraries[i]);
        libraries.Clear();
        const int keep = iec && project.GetCount() > 0 ? 1 : 0;
        while (project.GetCount() > keep) {
            oldFiles.push_back(project[0]);
            project.Remove(0);
        }
    }
    CpmOptions& options = GetProjectCpmOptions();
    Compiler380::GetDefaultCpmOptions(options);
    KvProgramIdentification& id = GetProgramIdentification();

    bool differs = false, sawUsefile = false, sawLibname = false, sawEndlibs = false, sawProgram = false;
    // The library name and build are set after the lines: the program line resets the build number,
    // and it may stand after the "#libname" line.
    std::string libName;
    int libBuild = 0;
    const History history = FindHistory(lines);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const int lineNo = static_cast<int>(n) + 1;
        const char* p = SkipBlanks(lines[n].c_str());
        if (StartsWithKeyword(p, "#program")) {
            // Only the first is the block's, as the writer rewrites only the first.
            // A name stored otherwise than read is written back once the block is read whole.
            if (!sawProgram && ApplyProgramDirective(owner, p + 8))
                differs = true;
            sawProgram = true;
        } else if (StartsWithKeyword(p, "#libname")) {
            sawLibname = true;
            libBuild = 0;
            const char* q = SkipBlanks(p + 8);
            libName.clear();
            if (*q == '"') {
                const char* close = std::strchr(q + 1, '"');
                if (close != nullptr) {
                    libName.assign(q + 1, close);
                    const char* r = SkipBlanks(close + 1);
                    if (!libName.empty() && *r == ',') {
                        r = SkipBlanks(r + 1);
                        int build = 0;
                        // A number beyond the int range stays at its largest value.
                        for (; *r >= '0' && *r <= '9'; ++r)
                            build = build > (INT_MAX - 9) / 10 ? INT_MAX : build * 10 + (*r - '0');
                        libBuild = build;
                    }
                }
            }
        } else if (StartsWithKeyword(p, "#usefile")) {
            sawUsefile = true;
            if (!rebuildLists)
                continue;
            const char* q = SkipBlanks(p + 8);
            if (*q == '\0' || *q == ';') {
                ReportLineError(owner, mainFile, lineNo, GetMsgStr(10025));
                continue;
            }
            char name[KvPrjObject::kMaxName + 1];
            bool lib = false, autoFlag = false;
            Compiler380::ParseFileOperand(q, name, sizeof name, &autoFlag, &lib);
            // No name (an unclosed quote) or one the writer could not quote again is no file.
            if (!WritableName(name)) {
                ReportLineError(owner, mainFile, lineNo, GetMsgStr(10025));
                continue;
            }
            if (iec && SameFileName(SplitPath(name).ext, ".qcf"))
                continue;
            project.Insert(KvPrjObject(name, lib, autoFlag));
        } else if (StartsWithKeyword(p, "#uselib")) {
            if (sawUsefile)
                differs = true;
            if (!rebuildLists)
                continue;
            const char* q = SkipBlanks(p + 7);
            if (*q == '\0' || *q == ';') {
                ReportLineError(owner, mainFile, lineNo, GetMsgStr(10026));
                continue;
            }
            char name[KvLibObject::kMaxName + 1];
            bool lib = false;
            Compiler380::ParseFileOperand(q, name, sizeof name, nullptr, &lib);
            if (!WritableName(name)) {
                ReportLineError(owner, mainFile, lineNo, GetMsgStr(10026));
                continue;
            }
            const int before = libraries.GetCount();
            int at = libraries.Insert(KvLibObject(name, lib));
            if (libraries.GetCount() == before)
                continue;
            if (EnsureLocalLibraryCopy(owner, project.GetDirectory() + "/" + name, true))
                continue;
            libraries.Remove(at);
            PathParts parts = SplitPath(platform::ConvertStoredPath(name));
            std::string found = FindNewestLibrary(owner, parts.name + parts.ext, true);
            if (found.empty())
                continue;
            const int count = libraries.GetCount();
            at = libraries.Insert(KvLibObject(GetLocalLibraryPath(owner, found).c_str(), lib));
            if (!EnsureLocalLibraryCopy(owner, found, false) && libraries.GetCount() > count)
                libraries.Remove(at);
        } else if (StartsWithKeyword(p, "#endlibs")) {
            sawEndlibs = true;
        } else if (StartsWithKeyword(p, "#useoption")) {
            if (TheCompiler380 == nullptr)
                continue;
            int rc = TheCompiler380->ParseCpmOption(p + 10, -1, options, nullptr, nullptr, true);
            if (rc != 0) {
                std::string text = GetMsgStr(rc);
                ReportLineError(owner, mainFile, lineNo, text.empty() ? text : text.substr(1));
            }
        } else if (IsTagLine(p) && !history.Holds(n)) {
            int tag = KnownTag(p);
            if (tag >= 0)
                *TagValue(id, tag) = SkipBlanks(std::strstr(p, "/>") + 2);
        }
    }
    if (libraries.GetCount() > 0 && !sawEndlibs)
        differs = true;
    if (sawLibname) {
        id.LibName = libName;
        id.Build = libBuild;
    } else if (!id.LibName.empty() || id.Build != 0) {
        id.LibName.clear();
        id.Build = 0;
        differs = true;
    }
    id.History.clear();
    // The history is the block's: an opening line in the user's text before the program line is not it.
    // Without its closing line it runs to the end.
    if (history.open != std::string::npos)
        for (std::size_t k = history.open + 1; k < std::min(history.close, lines.size()); ++k) {
            std::size_t semi = lines[k].find(';');
            id.History.push_back(semi == std::string::npos ? lines[k] : lines[k].substr(semi + 1));
        }
    if (rebuildLists && !differs) {
        const int count = project.GetCount() - (iec && project.IsIECProject() && project.GetCount() > 0 ? 1 : 0);
        if (count != static_cast<int>(oldFiles.size())) {
            differs = true;
        } else {
            for (int i = 0; i < count && !differs; ++i) {
                const KvPrjObject now = project[i];
                const KvPrjObject& was = oldFiles[static_cast<std::size_t>(i)];
                differs = !SameFileName(now.FName, was.FName) || now.GetFlags() != was.GetFlags();
            }
        }
        if (!differs && libraries.GetCount() != static_cast<int>(oldLibs.size()))
            differs = true;
        for (int i = 0; i < libraries.GetCount() && !differs; ++i) {
            const KvLibObject now = libraries[i];
            const KvLibObject& was = oldLibs[static_cast<std::size_t>(i)];
            differs = !SameFileName(now.FName, was.FName) || now.IsLib() != was.IsLib();
        }
    }
    return differs;
}

bool WriteMainFileDirectives(HWND owner) {
    KvProject& project = GetCurrentProject();
    const std::string mainFile = project.GetMainFile();
    if (!project.HasPrjFile() || mainFile.empty())
        return false;
    std::vector<std::string> source;
    switch (GetMainFileLines(owner, mainFile, source)) {
    case Source::Ok: break;
    case Source::EditorFailed: return false; // never rewrite the file from a text we do not have
    case Source::FileFailed:
        ShowMessageBoxStr(owner, Format(GetMsgStr(2922), mainFile.c_str()), MB_ICONERROR);
        return false;
    }
    KvProgramIdentification& id = GetProgramIdentification();
    const std::vector<std::string> optionLines = BuildOptionLines(GetProjectCpmOptions());

    int anchor = -1, optionPos = -1, tagPos = -1;
    // The history's opening and closing lines after the program line, and a kept line right after the
    // opening (the one an unclosed history takes in).
    int historyOpen = -1, historyClose = -1, historyNext = -1;
    bool sawProgram = false;
    const History history = FindHistory(source);
    LineList out;
    out.marks = {&anchor, &optionPos, &tagPos, &historyOpen, &historyClose, &historyNext};
    // A file without a "#program" line gets one first: otherwise its option lines would all count as
    // the user's, and every rewrite would add the block's again.
    if (std::none_of(source.begin(), source.end(),
                     [](const std::string& line) { return StartsWithKeyword(SkipBlanks(line.c_str()), "#program"); })) {
        out.lines.push_back(ProgramLine(id));
        anchor = 0;
        sawProgram = true;
    }
    for (std::size_t n = 0; n < source.size(); ++n) {
        const char* p = SkipBlanks(source[n].c_str());
        if (StartsWithKeyword(p, "#usefile") || StartsWithKeyword(p, "#uselib") ||
            StartsWithKeyword(p, "#endlibs") || StartsWithKeyword(p, "#libname"))
            continue;
        if (!sawProgram) {
            if (StartsWithKeyword(p, "#program")) {
                sawProgram = true;
                out.lines.push_back(ProgramLine(id));
                anchor = static_cast<int>(out.lines.size()) - 1;
                if (n + 1 < source.size() && StartsWithKeyword(source[n + 1].c_str(), ";*")) {
                    out.lines.push_back(source[++n]);
                    anchor = static_cast<int>(out.lines.size()) - 1;
                }
            } else {
                out.lines.push_back(source[n]);
            }
            continue;
        }
        if (StartsWithKeyword(p, "#useoption")) {
            if (optionPos < 0)
                optionPos = static_cast<int>(out.lines.size()) - 1;
            continue;
        }
        // A tag line inside a closed history is one of its lines, replaced with the history below.
        int tag = IsTagLine(p) && !history.Holds(n) ? KnownTag(p) : -1;
        if (tag >= 0) {
            // Always with the tab, as a new block writes it, so a rewrite changes nothing.
            out.lines.push_back(std::string(kKnownTags[tag]) + "\t" + *TagValue(id, tag));
            tagPos = static_cast<int>(out.lines.size()) - 1;
            continue;
        }
        const int at = static_cast<int>(out.lines.size());
        if (historyOpen < 0 && StartsWithKeyword(p, ";<History>"))
            historyOpen = at;
        else if (historyOpen >= 0 && historyClose < 0 && StartsWithKeyword(p, ";</History>"))
            historyClose = at;
        else if (historyOpen >= 0 && historyClose < 0 && at == historyOpen + 1)
            historyNext = at;
        out.lines.push_back(source[n]);
    }
    // The history's lines are replaced as a whole: the option lines go after it, not into it.
    if (historyClose >= 0 && optionPos >= historyOpen && optionPos < historyClose)
        optionPos = historyClose;

    // The option lines, then the libraries.
    int optionsAt = (optionPos >= 0 ? optionPos : anchor >= 0 ? anchor : 0) + 1;
    out.Insert(optionsAt, optionLines);
    int afterOptions = optionsAt + static_cast<int>(optionLines.size());
    KvLibraries& libraries = GetCurrentLibraries();
    if (libraries.GetCount() > 0) {
        out.EnsureEmptyAt(afterOptions);
        std::vector<std::string> libLines;
        for (int i = 0; i < libraries.GetCount(); ++i) {
            const KvLibObject lib = libraries[i];
            libLines.push_back("#uselib " + Quoted(libraries.SetRelPath(lib.FName)) + (lib.IsLib() ? ", 'lib'" : ""));
        }
        libLines.push_back("#endlibs");
        int at = afterOptions + 1;
        out.Insert(at, libLines);
        at += static_cast<int>(libLines.size());
        out.EnsureEmptyAt(at);
    }
    while (!out.lines.empty() && out.lines.back().empty())
        out.lines.pop_back();
    if (historyNext >= static_cast<int>(out.lines.size()))
        historyNext = -1; // an empty line at the end, gone
    for (int i = 0; i < project.GetCount(); ++i) {
        const KvPrjObject file = project[i];
        out.lines.push_back("#usefile " + Quoted(project.SetRelPath(file.FName)) +
                            (file.IsIncludeToLib() ? ", 'lib'" : "") + (file.IsMachineGenerated() ? ", 'auto'" : ""));
    }
    if (tagPos < 0) {
        std::vector<std::string> tags;
        for (int t = 0; t < 4; ++t)
            tags.push_back(std::string(kKnownTags[t]) + "\t" + *TagValue(id, t));
        tags.push_back(LineText(2165));
        int at = (anchor >= 0 ? anchor : 0) + 1;
        out.Insert(at, tags);
        tagPos = at + static_cast<int>(tags.size()) - 1;
    }

    if (historyClose >= 0) {
        out.lines.erase(out.lines.begin() + historyOpen + 1, out.lines.begin() + historyClose);
        std::vector<std::string> history;
        for (const std::string& h : id.History)
            history.push_back(";" + h);
        out.Insert(historyOpen + 1, history);
    } else if (historyOpen >= 0) {
        // The closing line takes in the user's line after the opening one; a line the block writes
        // there itself (an option, a tag, a file) stays outside, or the next pass would erase it.
        out.Insert(historyNext == historyOpen + 1 ? historyNext + 1 : historyOpen + 1, {";</History>"});
    } else {
        out.Insert(tagPos + 1, {";<History>", ";</History>", LineText(2165)});
    }
    if (!id.LibName.empty()) {
        std::string libname = "#libname " + Quoted(id.LibName) + (id.Build != 0 ? ", " + std::to_string(id.Build) : "");
        out.Insert(anchor >= 0 ? anchor + 1 : 0, {libname});
    }

    const std::string text = JoinTextLines(out.lines);
    std::string onDisk;
    if (ReadTextFile(mainFile, onDisk) && onDisk == text)
        return true;
    if (!WriteFileAtomically(mainFile, text)) {
        ShowCannotCreateFileBox(owner, mainFile);
        return false;
    }
    IKvMainFileEditors* editors = GetMainFileEditors();
    if (editors != nullptr && editors->HoldsFile(mainFile)) {
        editors->SetText(mainFile, text);
        editors->SetCommonModified();
    }
    SendMessageToAllForms(owner, WM_KV_MAIN_FILE_DIRECTIVES_CHANGED, 0, 0);
    return true;
}
