#include "KvEnvironmentPages.h"

#include "options/KvPouInspectorPreferences.h"
#include "options/windows/KvMainFormPreferences.h"
#include "options/windows/TKvCustomizeProjectForm.h"
#include "options/windows/TKvIdePreferencesForm.h"
#include "options/windows/TKvPouInspectorPreferencesForm.h"
#include "options/windows/TKvProgramModulesInfoForm.h"
#include "shell/windows/TMainForm.h"

void CreateEnvironmentPages(QWidget* owner, TMainForm* main) {
    new TKvProgramModulesInfoForm(owner);
    new TKvCustomizeProjectForm(owner);
    if (!main)
        return;
    new TKvIdePreferencesForm(owner, *main);
    SetPouInspectorWindowModeSource(&main->InspectorWindowMode);
    new TKvPouInspectorPreferencesForm(owner);
}

void LoadEnvironmentPreferences(TMainForm& main) {
    KvMainFormPreferences preferences(main);
    LoadIdePreferences(preferences);
    SetPouInspectorWindowModeSource(&main.InspectorWindowMode);
    ReadPouInspectorPreferences();
}
