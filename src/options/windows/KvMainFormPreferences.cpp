/*
 * Answers and changes the environment preferences on behalf of the main window. Most of them are
 * plain bools of the window; Flag maps such a preference to a pointer, so that reading and writing
 * share one table. Two have no bool: HotkeyShift goes through the window's commands, and
 * CommunicationPause is the check mark of an action. Both are handled before Flag is reached; they
 * read as false, and setting them does nothing, while the commands are not there.
 */
#include "KvMainFormPreferences.h"

#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"

#include <QAction>

namespace {

constexpr const char* kPauseItem = "PlcStatus_LM_CommPause";

} // namespace

// Both callers dereference the result without a check, so a new enumerator needs a case here or
// its own branch in GetPreference and SetPreference.
bool* KvMainFormPreferences::Flag(KvIdePreference preference) const {
    using P = KvIdePreference;
    switch (preference) {
    case P::AutoSaveOptions: return &main_.AutoSaveOptions;
    case P::AutoSaveDesktop: return &main_.AutoSaveDesktop;
    case P::AutoSaveEditorFiles: return &main_.AutoSaveEditedFiles;
    case P::CompilingBeep: return &main_.CompileSound;
    case P::CompilingAutoReload: return &main_.AutoReload;
    case P::CompilingSaveFilesBefore: return &main_.SaveBreakConditions;
    case P::CompilingDeleteFilesBefore: return &main_.DeleteBreakConditions;
    case P::PrefereShowIECAbsOpForm: return &main_.PreferAbsoluteIec;
    case P::SelTextImplicit: return &main_.SelectTextOnSearch;
    case P::AskIECManForInstanceFirst: return &main_.AskPouInstance;
    case P::AutoDisableUndock: return &main_.DisableUndock;
    case P::RestoreInspectors: return &main_.RestoreInspectors;
    case P::HideInspectorsOnHalt: return &main_.HideInspectorsOnHalt;
    case P::ShowInspectorsOnRun: return &main_.ShowInspectorsOnRun;
    case P::CommunicationPause:
    case P::HotkeyShift: return nullptr;
    }
    return nullptr;
}

bool KvMainFormPreferences::GetPreference(KvIdePreference preference) const {
    TMainFormCommands* commands = main_.Commands();
    if (preference == KvIdePreference::HotkeyShift)
        return commands && commands->ViewShortCutMode();
    if (preference == KvIdePreference::CommunicationPause) {
        const QAction* item = commands ? commands->Action(kPauseItem) : nullptr;
        return item && item->isChecked();
    }
    return *Flag(preference);
}

void KvMainFormPreferences::SetPreference(KvIdePreference preference, bool on) {
    TMainFormCommands* commands = main_.Commands();
    if (preference == KvIdePreference::HotkeyShift) {
        if (commands)
            commands->SetViewShortCuts(on);
        return;
    }
    if (preference == KvIdePreference::CommunicationPause) {
        // The item's command: its check mark flips and the pause follows it.
        QAction* item = commands ? commands->Action(kPauseItem) : nullptr;
        // Only a real change goes through: asking for "on" while the item is already checked
        // neither touches the mark nor sends the pause again.
        if (item && item->isChecked() != on) {
            item->setChecked(on);
            commands->Targets().SetCommunicationPause(on);
        }
        return;
    }
    *Flag(preference) = on;
}
