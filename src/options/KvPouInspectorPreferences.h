// How new POU inspector windows appear and which variable groups they show at first: the window
// mode (kept by the main window) and the three groups (kept here, read by the inspectors). Stored
// in the section "pouenvironment" of every controller project file and, as the user's defaults, in
// the registry key of the environment preferences.
#pragma once

#include <cstdint>

class KvOFStream;
class SectionFileTokenizer;

struct KvPouInspectorValues {
    std::int32_t InspectorWindowMode = 1; // 0 docked, 1 floating on top, 2 normal window
    bool VisibleVarInput = true;
    bool VisibleVarLocal = false;
    bool VisibleVarOutput = true;
};

// The groups a new inspector shows (InspectorWindowMode of this record is not used: the main
// window's is the one).
struct KvPouVisibleVars {
    bool VisibleVarInput = true;
    bool VisibleVarLocal = false;
    bool VisibleVarOutput = true;
};
KvPouVisibleVars& PouInspectorVisibleVars();

// Where the window mode lives; until one is installed, a value of this module.
void SetPouInspectorWindowModeSource(std::int32_t* mode);
std::int32_t& PouInspectorWindowMode();

// The four as they are in force, and setting them.
KvPouInspectorValues GetPouInspectorValues();
void SetPouInspectorValues(const KvPouInspectorValues& values);

// The user's defaults: "dockinspect", "visiblei", "visiblel", "visibleo", written whole (creating
// the key; failures are silent), read at start (values missing or of another kind stay as they are).
void WritePouInspectorPreferences();
void ReadPouInspectorPreferences();

// The project copy. Reading: without the section nothing changes; a missing "dockinspect" sets the
// mode to 1, missing flags stay.
void WritePouInspectorSection(KvOFStream& out);
void ReadPouInspectorSection(SectionFileTokenizer& in);
