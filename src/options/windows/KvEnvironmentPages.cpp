/*
 * Maps page keys to the forms that edit the environment, and loads the matching preferences at
 * start. CreateEnvironmentPages walks the key table and passes each key to CreateEnvironmentPage,
 * so a new page needs both an entry there and a branch here. Forms are made with new and not kept,
 * since the owner widget holds them.
 */
#include "KvEnvironmentPages.h"

#include "editor/highlighters/TSynTarnBaseSyn.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "options/KvPouInspectorPreferences.h"
#include "options/KvSyntaxHighlighting.h"
#include "options/windows/KvMainFormPreferences.h"
#include "options/windows/TKvCustomizeProjectForm.h"
#include "options/windows/TKvIdePreferencesForm.h"
#include "options/windows/TKvIdeTextEdDisplayForm.h"
#include "options/windows/TKvIdeTextEditorColors.h"
#include "options/windows/TKvPouInspectorPreferencesForm.h"
#include "options/windows/TKvProgramModulesInfoForm.h"
#include "shell/windows/TMainForm.h"

// An unknown key makes nothing, and so does a key that needs main when main is null. Existing
// pages are not checked for, so a second call with the same key makes a second page.
void CreateEnvironmentPage(const std::string& pageKey, QWidget* owner, TMainForm* main) {
    if (pageKey == "PlcCommonPrjPlugins")
        new TKvProgramModulesInfoForm(owner);
    else if (pageKey == "PlcCommonPrjFolders")
        new TKvCustomizeProjectForm(owner);
    else if (main && pageKey == "RirAzoPreferences")
        new TKvIdePreferencesForm(owner, *main);
    else if (pageKey == "RirAzoTxEdDisplay")
        new TKvIdeTextEdDisplayForm(owner, -1, nullptr);
    else if (pageKey == "RirAzoTxEdColors")
        new TKvIdeTextEditorColors(owner);
    else if (main && pageKey == "PlcPouInspectorPreferences") {
        // Passes the address of the main window's own field, before the form is built.
        SetPouInspectorWindowModeSource(&main->InspectorWindowMode);
        new TKvPouInspectorPreferencesForm(owner);
    }
}

void CreateEnvironmentPages(QWidget* owner, TMainForm* main) {
    for (const char* key : kEnvironmentPageKeys)
        CreateEnvironmentPage(key, owner, main);
}

void LoadEnvironmentPreferences(TMainForm& main) {
    KvMainFormPreferences preferences(main);
    LoadIdePreferences(preferences);
    SetPouInspectorWindowModeSource(&main.InspectorWindowMode);
    ReadPouInspectorPreferences();
    // The colours are loaded before UpdateAttributes is called, so keep this order.
    LoadSyntaxHighlighting(TxTextFileSynEdit::PlainColor);
    TSynTarnBaseSyn::UpdateAttributes();
}
