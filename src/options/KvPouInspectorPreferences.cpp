/*
 * Holds the mode and the three group flags as process-wide state and copies them to and from two
 * stores, the registry and a project section. Readers and writers go through the same two
 * accessors, so a mode source installed later is picked up without further work. One table of flag
 * keys drives the loops of both stores, which keeps their key names alike.
 */
#include "KvPouInspectorPreferences.h"

#include "KvIdePreferences.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/win/Registry.h"

namespace {

// Borrowed: the integer pointed to must outlive its use here or be replaced by null first.
std::int32_t* g_modeSource = nullptr;

struct FlagKey {
    const char* key;
    bool KvPouVisibleVars::*flag;
};
constexpr FlagKey kFlags[] = {{"visiblei", &KvPouVisibleVars::VisibleVarInput},
                              {"visiblel", &KvPouVisibleVars::VisibleVarLocal},
                              {"visibleo", &KvPouVisibleVars::VisibleVarOutput}};

} // namespace

KvPouVisibleVars& PouInspectorVisibleVars() {
    static KvPouVisibleVars vars;
    return vars;
}

// Null goes back to the module's own value; no value is carried over in either direction.
void SetPouInspectorWindowModeSource(std::int32_t* mode) { g_modeSource = mode; }

std::int32_t& PouInspectorWindowMode() {
    static std::int32_t own = 1;
    return g_modeSource ? *g_modeSource : own;
}

KvPouInspectorValues GetPouInspectorValues() {
    const KvPouVisibleVars& vars = PouInspectorVisibleVars();
    return {PouInspectorWindowMode(), vars.VisibleVarInput, vars.VisibleVarLocal, vars.VisibleVarOutput};
}

void SetPouInspectorValues(const KvPouInspectorValues& values) {
    PouInspectorWindowMode() = values.InspectorWindowMode;
    // Filled by position, so the order must stay that of the members of KvPouVisibleVars.
    PouInspectorVisibleVars() = {values.VisibleVarInput, values.VisibleVarLocal, values.VisibleVarOutput};
}

void WritePouInspectorPreferences() {
    try {
        platform::Registry registry(HKEY_CURRENT_USER);
        if (!registry.OpenKey(IdePreferencesKey(), true))
            return;
        registry.WriteInteger("dockinspect", PouInspectorWindowMode());
        for (const FlagKey& f : kFlags)
            registry.WriteInteger(f.key, PouInspectorVisibleVars().*f.flag ? 1 : 0);
    } catch (const platform::ERegistryException&) {
        // The user's defaults stay as they were.
    }
}

void ReadPouInspectorPreferences() {
    platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
    if (!registry.OpenKeyReadOnly(IdePreferencesKey()))
        return;
    auto read = [&registry](const char* key, auto apply) {
        // The type is checked first so that ReadInteger is called for 32-bit numbers only.
        if (registry.GetDataType(key) == REG_DWORD)
            apply(registry.ReadInteger(key));
    };
    // A mode outside the three is no mode the inspectors know.
    read("dockinspect", [](int mode) {
        if (mode >= 0 && mode <= 2)
            PouInspectorWindowMode() = mode;
    });
    for (const FlagKey& f : kFlags)
        read(f.key, [&f](int value) { PouInspectorVisibleVars().*f.flag = value != 0; });
}

void WritePouInspectorSection(KvOFStream& out) {
    out.BeginSection("pouenvironment");
    out.BeginKey("dockinspect");
    out.WriteInt(PouInspectorWindowMode());
    out << KvOFStream::EndLine;
    for (const FlagKey& f : kFlags) {
        out.BeginKey(f.key);
        out.WriteInt(PouInspectorVisibleVars().*f.flag ? 1 : 0);
        out << KvOFStream::EndLine;
    }
    out.EndSection();
}

void ReadPouInspectorSection(SectionFileTokenizer& in) {
    if (!in.OpenSection("pouenvironment")) {
        in.ClearFail();
        return;
    }
    std::int32_t mode = 1;
    // The fallback is assigned again so that it does not depend on what a failed GetInt leaves in
    // mode.
    if (!(in.FindKey("dockinspect", true) && in.GetInt(mode)))
        mode = 1;
    in.ClearFail();
    PouInspectorWindowMode() = mode;
    for (const FlagKey& f : kFlags) {
        bool on = false;
        if (in.FindKey(f.key, true) && in.GetBool(on))
            PouInspectorVisibleVars().*f.flag = on;
        // Each lookup can fail on its own; clearing the state keeps one missing flag from spoiling
        // the next.
        in.ClearFail();
    }
}
