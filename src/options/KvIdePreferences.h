// The user's sixteen on/off preferences of the environment: where they are stored (the registry key
// "\IdePreferences" of the product key as user defaults, the section "environment" of every
// controller project file as a copy) and the rules of reading them. They live in the main window,
// reached through IKvIdePreferenceHost; nothing here needs a window.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class KvOFStream;
class SectionFileTokenizer;

// In the order of the registry reader.
enum class KvIdePreference : int {
    AutoSaveOptions,            // "aopts"
    AutoSaveDesktop,            // "adsktp"
    AutoSaveEditorFiles,        // "aedfiles"
    CompilingBeep,              // "compsnd"
    CompilingAutoReload,        // "autorld"
    CompilingSaveFilesBefore,   // "savbco"
    CommunicationPause,         // "docomp": the check mark of the pause item
    CompilingDeleteFilesBefore, // "delbco"
    PrefereShowIECAbsOpForm,    // "prefabsiec"
    HotkeyShift,                // "hkshift"
    SelTextImplicit,            // "seltxti"
    AskIECManForInstanceFirst,  // "askpouinst"
    AutoDisableUndock,          // "disbaleundock"
    RestoreInspectors,          // "restoreinspectors"
    HideInspectorsOnHalt,       // "hideinspectorsonhalt"
    ShowInspectorsOnRun,        // "showinspectorsonrun"
};
inline constexpr int kIdePreferenceCount = 16;

struct KvIdePreferenceDef {
    KvIdePreference preference;
    const char* key;
    // Registry reader: a missing value fails the read (the set is then written whole); else its default.
    bool requiredInRegistry;
    bool registryDefault;
    // Project reader: stored in the project; a missing key sets it on (else leaves it unchanged).
    bool inProject;
    bool projectMissingOn;
};
// The sixteen in the registry reader's order.
const std::array<KvIdePreferenceDef, kIdePreferenceCount>& IdePreferenceDefs();
const KvIdePreferenceDef& IdePreferenceDef(KvIdePreference preference);

// The main window's side. Setting "hkshift" goes through the view shortcuts; setting "docomp" carries
// out the pause item's command when its check mark differs (it flips the mark and sets the pause).
class IKvIdePreferenceHost {
public:
    virtual ~IKvIdePreferenceHost() = default;
    virtual bool GetPreference(KvIdePreference preference) const = 0;
    virtual void SetPreference(KvIdePreference preference, bool on) = 0;
};

// "\Software\Vask\Korvel\1.0\IdePreferences" under the current user; also the POU inspector's.
const std::string& IdePreferencesKey();

// Start-up: without the key nothing happens. The nine required values are read in order; the first
// missing one (or one of another type) stops the reading (those read keep their values, the pause is
// not touched) and the whole set is written from the host. The seven others take their defaults when
// missing. The pause item follows "docomp" last.
void LoadIdePreferences(IKvIdePreferenceHost& host);
// Writes all sixteen as 0 or 1, creating the key; a key that cannot be had, or an error while
// writing, ends it silently.
void SaveIdePreferences(const IKvIdePreferenceHost& host);

// The project copy: the section "environment" with its fourteen key lines.
void WriteIdePreferencesSection(KvOFStream& out, const IKvIdePreferenceHost& host);
// Without the section nothing changes; missing keys as their definitions say.
void ReadIdePreferencesSection(SectionFileTokenizer& in, IKvIdePreferenceHost& host);
