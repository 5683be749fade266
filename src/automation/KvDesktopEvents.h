// The desktop file's part for the windows that keep their sections through the desktop events: every
// connected desktop sink writes or reads its section through the file's own writer or reader, lent
// for the event. The desktop file's owner derives its participants from it.
#pragma once

#include "KvFireFunctions.h"
#include "shell/KvDesktopFile.h"

class KvDesktopEvents : public IKvDesktopParticipants {
public:
    void FireSaveDesktop(KvOFStream& out) override { ::FireSaveDesktop(out); }
    void FireLoadDesktop(SectionFileTokenizer& in) override { ::FireLoadDesktop(in); }
};
