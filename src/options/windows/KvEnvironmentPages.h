// The pages of the user's environment in the project manager: the program modules and the folders
// (under "PlcComnPrj"), the preferences, the text editors' display and colours and the POU inspector's
// (under "RirAzo"). Made once, with the
// project manager window as their owner, which they go with.
#pragma once

#include <string>

class QWidget;
class TMainForm;

// The page keys of the environment pages, in the order the project manager makes them.
inline constexpr const char* kEnvironmentPageKeys[] = {"PlcCommonPrjPlugins", "PlcCommonPrjFolders",
                                                       "RirAzoPreferences", "RirAzoTxEdDisplay",
                                                       "RirAzoTxEdColors", "PlcPouInspectorPreferences"};

// Makes the page of that key; main: the main window whose preferences the pages edit (none: only the
// modules and folders pages are made).
void CreateEnvironmentPage(const std::string& pageKey, QWidget* owner, TMainForm* main);
// Every environment page, in the order of their keys.
void CreateEnvironmentPages(QWidget* owner, TMainForm* main);
// The registry copy of the preferences, read once at start into the main window, then the POU
// inspector's defaults and the highlighters' colours.
void LoadEnvironmentPreferences(TMainForm& main);
