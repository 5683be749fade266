/*
 * Turns the project and its libraries into a flat list of nodes and works out from a node's
 * position which commands apply. Position 0 is the main file, the project's files follow, and the
 * libraries, when shown, come last under their own heading node. GetFileCommandStates needs the
 * same project and libraries that Fill was given, because it turns positions back into library
 * indexes. The rest proposes names for new files and stores the window's sizes and related files
 * as numbered keys.
 */
#include "KvProjectFilesTree.h"

#include "KvLibraries.h"
#include "KvProject.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/KvPaths.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/win/Files.h"

bool CpmUsesLibraries(int cpmType) { return cpmType == 6 || cpmType == 7; }

std::string ProjectNodeText(const std::string& storedName, const std::string& mainFileFolder) {
    const PathParts parts = SplitPath(storedName);
    std::string text = parts.name + parts.ext;
    // The relative path has a folder part just when the file lies elsewhere: seen from "/p/Plc1/",
    // "/p/Lib/b.h" is "../Lib/b.h" and is shown as "b.h   (/p/Lib/)".
    if (!parts.dir.empty() && !SplitPath(GetRelativePath(storedName, mainFileFolder)).dir.empty())
        text += "   (" + parts.dir + ")";
    return text;
}

void KvProjectFilesTree::Fill(const KvProject& project, const KvLibraries& libraries, bool showLibraries,
                              const std::string& librariesText) {
    // Everything is reset first, so a project without a file leaves an empty tree with no trace of
    // the previous one.
    m_Nodes.clear();
    m_bLibrariesShown = false;
    m_nLibrariesPart = 0;
    if (!project.HasPrjFile())
        return;
    const std::string mainFolder = SplitPath(project.GetMainFile()).dir;
    m_Nodes.push_back({KvFileNodeKind::MainFile, ProjectNodeText(project.GetMainFile(), mainFolder),
                       project.GetMainFile(), kImgMainFile});
    for (int i = 0; i < project.GetCount(); ++i) {
        const KvPrjObject entry = project[i];
        // The library mark wins over the generated one when an entry has both.
        const int image = entry.IsIncludeToLib() ? kImgMarked : entry.IsMachineGenerated() ? kImgGenerated : kImgFile;
        m_Nodes.push_back({KvFileNodeKind::File, ProjectNodeText(entry.GetName(), mainFolder), entry.GetName(), image});
    }
    if (!showLibraries)
        return;
    m_Nodes.push_back({KvFileNodeKind::Libraries, librariesText, {}, kImgLibraries});
    for (int i = 0; i < libraries.GetCount(); ++i) {
        const KvLibObject library = libraries[i];
        m_Nodes.push_back({KvFileNodeKind::Library, ProjectNodeText(library.GetName(), mainFolder), {},
                           library.IsLib() ? kImgMarked : kImgFile});
    }
    m_bLibrariesShown = true;
    // The extra one is the heading node. With a main file, two files and two libraries, Count() is
    // 6, the part is 3, the heading is at 3 and the libraries at 4 and 5.
    m_nLibrariesPart = libraries.GetCount() + 1;
}

KvFileCommandStates GetFileCommandStates(const KvProjectFilesTree& tree, const KvProject& project,
                                         const KvLibraries& libraries, int pos) {
    KvFileCommandStates s;
    const int n = tree.Count();
    const int libs = tree.LibrariesPos();
    const bool iec = project.IsIECProject();
    const bool selected = pos >= 0 && pos < n;
    const bool librariesNode = tree.LibrariesShown() && pos == libs;
    // In an IEC project the last file keeps its place: it can be neither removed nor moved, and
    // the one before it cannot move down past it. LibrariesPos() equals Count() while the
    // libraries are hidden, so libs - 1 is the last file in both cases.
    const bool lastFile = iec && pos == libs - 1;
    const bool lastButOneFile = iec && pos == libs - 2;
    s.Add = project.HasPrjFile();
    s.AddLibrary = s.Add && tree.LibrariesShown();
    s.Remove = selected && pos != 0 && !librariesNode && !lastFile;
    // Position 1 is the first file and must stay below the main file; likewise the first library,
    // at libs + 1, must stay below the heading.
    s.Up = selected && pos >= 2 && !librariesNode && !(tree.LibrariesShown() && pos == libs + 1) && !lastFile;
    s.Down = selected && pos >= 1 && pos < n - 1 && !librariesNode && !lastFile && !lastButOneFile;
    if (selected && tree.LibrariesShown() && pos >= libs) {
        // The heading itself cannot be opened, only the libraries under it.
        s.Open = tree.IsLibraryNode(pos);
        s.RemoveTextId = 5211;
        if (tree.IsLibraryNode(pos)) {
            const bool lib = libraries[tree.LibraryIndex(pos)].IsLib();
            s.ToggleLib = true;
            s.ToggleTextId = lib ? 5216 : 5215;
            s.ToggleImage = lib ? 83 : 77;
        }
    } else if (selected && pos >= 1) {
        // The entry is found by its stored name, which Fill put into Data. A machine-generated
        // file gets no toggle.
        const int entry = project.IndexOfFile(tree.Nodes()[static_cast<std::size_t>(pos)].Data.c_str());
        if (entry >= 0 && !project[entry].IsMachineGenerated()) {
            const bool included = project[entry].IsIncludeToLib();
            s.ToggleLib = true;
            s.ToggleTextId = included ? 5214 : 5213;
            s.ToggleImage = included ? 83 : 77;
        }
    }
    return s;
}

std::string ProposeNewFileName(const KvProject& project, const std::string& projectDir, const std::string& ext) {
    for (int n = 1;; ++n) {
        // With File1 listed and File2 on disk, the result is File3. A listed file keeps its number
        // taken even when it no longer exists on disk.
        const std::string name = "File" + std::to_string(n) + ext;
        if (project.FileIsMainFile(name) || project.FileIsMainFile(projectDir + name))
            continue;
        bool listed = false;
        for (int i = 0; i < project.GetCount() && !listed; ++i)
            listed = SameFileName(project[i].GetName(), name);
        if (!listed && !IsReadableFile(projectDir + name))
            return projectDir + name;
    }
}

void KvProjectFilesDesktop::Write(KvOFStream& out) const {
    std::vector<std::string> storable;
    // Filtered before counting, so the stored count matches the keys and their numbers have no
    // gaps: of three paths with the second left out, "relatedcnt" is 2 and the keys are "relfile0"
    // and "relfile1".
    for (const std::string& path : RelatedFiles)
        if (IsStorableQuotedText(path))
            storable.push_back(path);
    out.BeginKey("filesheight");
    out << static_cast<std::int32_t>(FilesHeight) << KvOFStream::EndLine;
    out.BeginKey("relatednamew");
    out << static_cast<std::int32_t>(RelatedNameWidth) << KvOFStream::EndLine;
    out.BeginKey("relatedcnt");
    out << static_cast<std::int32_t>(storable.size()) << KvOFStream::EndLine;
    for (std::size_t i = 0; i < storable.size(); ++i) {
        out.BeginKey(("relfile" + std::to_string(i)).c_str());
        out << storable[i] << KvOFStream::EndLine;
    }
}

void KvProjectFilesDesktop::Read(SectionFileTokenizer& in) {
    RelatedFiles.clear();
    FilesHeight = RelatedNameWidth = -1;
    std::int32_t value = 0;
    // The fail state is cleared around each lookup, so that one missing key does not spoil the
    // reading of the next. A size whose key is missing stays -1.
    in.ClearFail();
    if (in.FindKey("filesheight", true) && in.GetInt(value) && !in.Failed())
        FilesHeight = value;
    in.ClearFail();
    if (in.FindKey("relatednamew", true) && in.GetInt(value) && !in.Failed())
        RelatedNameWidth = value;
    in.ClearFail();
    std::int32_t count = 0;
    if (!(in.FindKey("relatedcnt", true) && in.GetInt(count) && !in.Failed()))
        count = 0;
    in.ClearFail();
    for (std::int32_t i = 0; i < count; ++i) {
        // A missing number is passed over and the later ones are still read.
        if (!in.FindKey(("relfile" + std::to_string(i)).c_str(), true)) {
            in.ClearFail();
            continue;
        }
        char buffer[1024] = {};
        const char* path = in.GetString(buffer, sizeof buffer);
        if (path && !in.Failed() && *path && platform::FileExists(path))
            RelatedFiles.emplace_back(path);
        in.ClearFail();
    }
}
