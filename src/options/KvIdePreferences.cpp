/*
 * Loads and saves the environment's on/off preferences in the user's registry and in a project's
 * "environment" section. One definition table gives the key names and the rules for missing
 * entries, and a separate order array drives the writers and the project reader. Values pass
 * through the host interface in both directions, so nothing is kept here. A registry read that
 * breaks off is repaired by writing the host's current state back.
 */
#include "KvIdePreferences.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/KvUserFolders.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/win/Registry.h"

#include <string>

namespace {

using P = KvIdePreference;

// Rows must stay in enum order, because IdePreferenceDef uses the enum value as the index. The
// four flags are requiredInRegistry, registryDefault, inProject and projectMissingOn.
constexpr std::array<KvIdePreferenceDef, kIdePreferenceCount> kDefs{{
    {P::AutoSaveOptions, "aopts", true, false, true, false},
    {P::AutoSaveDesktop, "adsktp", true, false, true, false},
    {P::AutoSaveEditorFiles, "aedfiles", true, false, true, false},
    {P::CompilingBeep, "compsnd", true, false, true, false},
    {P::CompilingAutoReload, "autorld", true, false, true, false},
    {P::CompilingSaveFilesBefore, "savbco", true, false, true, false},
    {P::CommunicationPause, "docomp", true, false, true, false},
    {P::CompilingDeleteFilesBefore, "delbco", true, false, true, false},
    {P::PrefereShowIECAbsOpForm, "prefabsiec", true, false, true, false},
    {P::HotkeyShift, "hkshift", false, false, true, false},
    {P::SelTextImplicit, "seltxti", false, false, false, false},
    {P::AskIECManForInstanceFirst, "askpouinst", false, true, false, false},
    {P::AutoDisableUndock, "disbaleundock", false, true, true, true},
    {P::RestoreInspectors, "restoreinspectors", false, true, true, true},
    {P::HideInspectorsOnHalt, "hideinspectorsonhalt", false, true, true, true},
    {P::ShowInspectorsOnRun, "showinspectorsonrun", false, true, true, true},
}};

// The writer's order, which is also the project's (without the last two).
constexpr std::array<P, kIdePreferenceCount> kWriteOrder{
    P::AutoSaveOptions,    P::AutoSaveDesktop,         P::AutoSaveEditorFiles,  P::CompilingBeep,
    P::CompilingAutoReload, P::CompilingSaveFilesBefore, P::CompilingDeleteFilesBefore,
    P::CommunicationPause, P::PrefereShowIECAbsOpForm, P::HotkeyShift,          P::AutoDisableUndock,
    P::RestoreInspectors,  P::HideInspectorsOnHalt,    P::ShowInspectorsOnRun,  P::SelTextImplicit,
    P::AskIECManForInstanceFirst};

} // namespace

const std::string& IdePreferencesKey() {
    static const std::string path = std::string(kKvProductRegistryKey) + "\\IdePreferences";
    return path;
}

const std::array<KvIdePreferenceDef, kIdePreferenceCount>& IdePreferenceDefs() { return kDefs; }

const KvIdePreferenceDef& IdePreferenceDef(KvIdePreference preference) {
    return kDefs[static_cast<std::size_t>(preference)];
}

void LoadIdePreferences(IKvIdePreferenceHost& host) {
    bool complete = true;
    {
        // The inner block ends this read-only registry object's life before SaveIdePreferences
        // opens the same key for writing.
        platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
        if (!registry.OpenKeyReadOnly(IdePreferencesKey()))
            return;
        // "docomp" is held back in this variable because setting it can carry out a command; it
        // reaches the host only after the whole table was read.
        bool pause = host.GetPreference(P::CommunicationPause);
        try {
            for (const KvIdePreferenceDef& def : kDefs) {
                bool on = def.registryDefault;
                // For a required value the existence test is skipped on purpose, so a missing one
                // runs into the type check and throws. An optional value is tested first and falls
                // back to its default, but one present with another type throws too.
                if (def.requiredInRegistry || registry.ValueExists(def.key)) {
                    // A missing value or one of another kind throws.
                    if (registry.GetDataType(def.key) != REG_DWORD)
                        throw platform::ERegistryException(def.key);
                    on = registry.ReadInteger(def.key) != 0;
                }
                if (def.preference == P::CommunicationPause)
                    pause = on;
                else
                    host.SetPreference(def.preference, on);
            }
        } catch (const platform::ERegistryException&) {
            complete = false;
        }
        if (complete)
            host.SetPreference(P::CommunicationPause, pause);
    }
    // Preferences set before the break are written as read, the rest as the host had them.
    if (!complete)
        SaveIdePreferences(host);
}

void SaveIdePreferences(const IKvIdePreferenceHost& host) {
    try {
        platform::Registry registry(HKEY_CURRENT_USER);
        if (!registry.OpenKey(IdePreferencesKey(), true))
            return;
        for (P preference : kWriteOrder)
            registry.WriteInteger(IdePreferenceDef(preference).key, host.GetPreference(preference) ? 1 : 0);
    } catch (const platform::ERegistryException&) {
        // The user's defaults stay as they were; the preferences in force are not touched.
    }
}

void WriteIdePreferencesSection(KvOFStream& out, const IKvIdePreferenceHost& host) {
    out.BeginSection("environment");
    // SelTextImplicit and AskIECManForInstanceFirst have inProject false and are skipped, which
    // leaves fourteen keys.
    for (P preference : kWriteOrder) {
        const KvIdePreferenceDef& def = IdePreferenceDef(preference);
        if (!def.inProject)
            continue;
        out.BeginKey(def.key);
        out.WriteInt(host.GetPreference(preference) ? 1 : 0);
        out << KvOFStream::EndLine;
    }
    out.EndSection();
}

void ReadIdePreferencesSection(SectionFileTokenizer& in, IKvIdePreferenceHost& host) {
    if (!in.OpenSection("environment")) {
        in.ClearFail();
        return;
    }
    for (P preference : kWriteOrder) {
        const KvIdePreferenceDef& def = IdePreferenceDef(preference);
        if (!def.inProject)
            continue;
        bool on = false;
        // A key whose value does not read as a boolean counts as missing: "restoreinspectors" then
        // turns on, while "aopts" keeps its current state. Unlike in the registry reader, "docomp"
        // is applied in its turn here.
        if (in.FindKey(def.key, true) && in.GetBool(on))
            host.SetPreference(preference, on);
        else if (def.projectMissingOn)
            host.SetPreference(preference, true);
        // Clears the failure of this key so that it does not carry over to the next lookup.
        in.ClearFail();
    }
}
