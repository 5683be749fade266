// The desktop record of one POU inspector: where its window was, the instance and level it showed and
// the traps stored for it, written by the main window as one key line of the desktop file.
#pragma once

#include "KvInstanceTree.h"

#include <cstdint>
#include <memory>
#include <string>

class KvOFStream;
class SectionFileTokenizer;

struct KvSavedPouInspectorTextObject {
    std::string Name; // the root instance
    std::uint32_t HostDockSite = 0; // the dock site's identity in the desktop's dock information, 0 floating
    bool CanDock = true;
    bool StayOnTop = false; // on, or suspended while hidden
    std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    std::int32_t CaretColumn = 1, CaretLine = 1;
    KvTreePath TreePath; // the selected level
    std::int32_t TrapCount = 0;
    std::uint32_t OwnerIdentity = 0; // the window that owned the stored traps
    bool operator==(const KvSavedPouInspectorTextObject&) const = default;
};

// The key line's values: "name",site,can-dock,stay-on-top,left,top,width,height,column,line,count
// [,"name|name..",n1,n2..],traps,owner.
void WriteSavedPouInspectorText(const KvSavedPouInspectorTextObject& record, KvOFStream& out);
// The values of the key line found; null when a value is missing or damaged (the reader is left
// ready for the next key line). Occurrence numbers are kept only when the names split at "|" are as
// many as the stored count.
std::unique_ptr<KvSavedPouInspectorTextObject> ReadSavedPouInspectorText(SectionFileTokenizer& in);
