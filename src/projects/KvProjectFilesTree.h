// What the project files window shows of the project model and what its commands may do: the nodes
// of its tree (main file, the files in compile order, the libraries for the central units that use
// them), their positions, texts and images, and the states of the commands on a selected node.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

class KvLibraries;
class KvProject;

constexpr UINT WM_KV_SHOW_PROJECT_FILES = 33782;
constexpr UINT WM_KV_SHOW_RELATED_FILES = 33790;
constexpr UINT WM_KV_PROJECT_FILE_NAME = 33856;
constexpr UINT WM_KV_MOVE_PROJECT_FILE = 33866;
constexpr UINT WM_KV_FILE_NAME_CHANGED = 33991;
constexpr UINT WM_KV_REMOVE_PROJECT_FILE = 34061;

enum class KvFileNodeKind { MainFile, File, Libraries, Library };

// Images of the window's own image list.
enum KvFileNodeImage { kImgFile = 0, kImgMarked = 1, kImgLibraries = 2, kImgMainFile = 4, kImgGenerated = 5 };

struct KvFileNode {
    KvFileNodeKind Kind = KvFileNodeKind::File;
    std::string Text;
    std::string Data; // the main file's path or a file's stored name; empty for the libraries part
    int Image = kImgFile;
};

// The central-unit types that use libraries.
bool CpmUsesLibraries(int cpmType);

// The text of a node: the file name with its extension and, for a name outside the folder of the
// main file, three blanks and its folder in brackets.
std::string ProjectNodeText(const std::string& storedName, const std::string& mainFileFolder);

class KvProjectFilesTree {
public:
    // Nothing without a project file; the libraries part only with showLibraries.
    void Fill(const KvProject& project, const KvLibraries& libraries, bool showLibraries,
              const std::string& librariesText);

    const std::vector<KvFileNode>& Nodes() const { return m_Nodes; }
    int Count() const { return static_cast<int>(m_Nodes.size()); }
    bool LibrariesShown() const { return m_bLibrariesShown; }
    // The "Libraries" node's position; Count() while the libraries are not shown.
    int LibrariesPos() const { return Count() - LibrariesPart(); }
    // Library nodes plus one while the libraries are shown, else 0.
    int LibrariesPart() const { return m_nLibrariesPart; }
    bool IsFileNode(int pos) const { return pos >= 1 && pos < LibrariesPos(); }
    bool IsLibraryNode(int pos) const { return m_bLibrariesShown && pos > LibrariesPos() && pos < Count(); }
    int LibraryIndex(int pos) const { return pos - LibrariesPos() - 1; }
    int LibraryPos(int index) const { return LibrariesPos() + 1 + index; }

private:
    std::vector<KvFileNode> m_Nodes;
    bool m_bLibrariesShown = false;
    int m_nLibrariesPart = 0;
};

// What the commands may do on the node at a position (-1: no selection).
struct KvFileCommandStates {
    bool Add = false;
    bool AddLibrary = false;
    bool Remove = false;
    bool Up = false;
    bool Down = false;
    bool Open = true;
    bool ToggleLib = false;
    int RemoveTextId = 5210;
    int ToggleTextId = 5213;
    int ToggleImage = 77;
};
KvFileCommandStates GetFileCommandStates(const KvProjectFilesTree& tree, const KvProject& project,
                                         const KvLibraries& libraries, int pos);

// The proposal for a new file: the project folder (with its "/") and the first "File<n><ext>" that
// is not the main file, not listed and not on disk.
std::string ProposeNewFileName(const KvProject& project, const std::string& projectDir, const std::string& ext);

class KvOFStream;
class SectionFileTokenizer;

// The project files window's keys of its desktop section, after the window's own parameters.
struct KvProjectFilesDesktop {
    static constexpr const char* kSection = "prjfileswin";
    int FilesHeight = -1;   // -1: not read
    int RelatedNameWidth = -1;
    std::vector<std::string> RelatedFiles;

    // Paths the format cannot carry are left out.
    void Write(KvOFStream& out) const;
    // The related files that were read and still exist, in the stored order.
    void Read(SectionFileTokenizer& in);
};
