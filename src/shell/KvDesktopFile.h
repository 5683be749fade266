// The desktop file of a controller project (".dsk" beside the project file): the main window's pane
// layout, every dockable window's placement, and the sections other parts of the environment keep
// there. The shell writes its own sections; the others come through IKvDesktopParticipants.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

class KvMainDockLayout;
class KvProject;
class KvOFStream;
class SectionFileTokenizer;

// The parts of the environment that keep sections in the desktop file; every call does nothing until
// its part overrides it. Owners write their free texts through StorableQuotedText.
class IKvDesktopParticipants {
public:
    virtual ~IKvDesktopParticipants() = default;

    // Writing, in file order after "dockinfo".
    virtual void StoreClosedPanelEditors(KvOFStream&) {}
    virtual void StoreClosedSynEditors(KvOFStream&) {}
    virtual void StoreFindDialog(KvOFStream&) {}
    virtual void StoreReplaceDialog(KvOFStream&) {}
    virtual void StoreTransfers(KvOFStream&) {}
    // Every connected desktop sink writes its window's section.
    virtual void FireSaveDesktop(KvOFStream&) {}
    virtual void WriteInspectorWindows(KvOFStream&) {}

    // Reading.
    virtual void CloseAllEditors() {}
    virtual void ClearSavedInspectorWindows() {}
    virtual void LoadClosedSynEditors(SectionFileTokenizer&) {}
    virtual void LoadClosedPanelEditors(SectionFileTokenizer&) {}
    virtual void LoadFindDialog(SectionFileTokenizer&) {}
    virtual void LoadReplaceDialog(SectionFileTokenizer&) {}
    virtual void LoadTransfers(SectionFileTokenizer&) {}
    virtual void LoadDesktopEditors(SectionFileTokenizer&) {}
    virtual void FireLoadDesktop(SectionFileTokenizer&) {}
    virtual bool RestoreInspectors() const { return true; }
    virtual void ReadInspectorWindows(SectionFileTokenizer&) {}
};

class KvDesktopFile {
public:
    static constexpr const char* kHeaderSection = "desktop";
    static constexpr const char* kExtension = ".dsk";
    static constexpr const char* kOldVersionText = "Old desktop file (.DSK) version";

    // The project file's name with the extension ".dsk" in the project file's case.
    static std::string FileNameOf(const KvProject& project);

    // Replaces the file whole; a file that cannot be written is not, and the old one stays (false).
    static bool WriteDesktopFile(const std::string& path, KvMainDockLayout& layout, IKvDesktopParticipants& parts);
    // The file's text: the header section, then the body.
    static void WriteDesktop(KvOFStream& out, KvMainDockLayout& layout, IKvDesktopParticipants& parts);
    static void WriteDesktopBody(KvOFStream& out, KvMainDockLayout& layout, IKvDesktopParticipants& parts);

    // A missing or unreadable file: nothing happens (false). A file not starting with section
    // "desktop": the old-version error box owned by owner, nothing changes (false).
    static bool ReadDesktopFile(const std::string& path, KvMainDockLayout& layout, IKvDesktopParticipants& parts, HWND owner);
    // The same over text in memory.
    static bool ReadDesktopText(const std::string& text, KvMainDockLayout& layout, IKvDesktopParticipants& parts, HWND owner);
    // Sets up the reader: words in lower case, quoted texts as written.
    static void PrepareReader(SectionFileTokenizer& in);
    static void ReadDesktopBody(SectionFileTokenizer& in, KvMainDockLayout& layout, IKvDesktopParticipants& parts);
};
