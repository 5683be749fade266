// The path-macro list with which stored paths are written portably ("$(LIB)/X.klb").
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <string>

// "$(KORVEL)=<program folder>;$(LIB)=<program folder>/Lib;$(SYSTEM)=<program folder>/System"
// [";$(DOCUMENTS)=<documents folder>"] and, unless programMacrosOnly,
// ";$(PROJECTS)=<user's projects folder>;$(SYSGEN)=Sysgen;$(LOCALLIB)=LocalLib".
// The program folder has no trailing "/" (empty for a program in the root folder). Built anew at
// every call. control is handed to the projects-folder source.
void GetPathMacros(HWND control, bool programMacrosOnly, std::string& text);
std::string GetPathMacros(HWND control, bool programMacrosOnly);

// "$(SYSTEM)/" expanded with the program macros: the program folder, "/System/".
void GetSystemFolderPath(std::string& text);

// Where the list's values come from. An empty function restores the default: the running
// program's file, the XDG documents folder (empty: none), the user's projects folder of the registry
// (KvUserFolders.h). Tests install sources of their own.
void SetPathMacrosProgramFile(std::function<std::string()> source);
void SetPathMacrosDocumentsDir(std::function<std::string()> source);
void SetUserProjectsDirSource(std::function<std::string(HWND control)> source);

// The user's projects folder from the source installed above, else from the registry.
std::string GetUserProjectsDir(HWND control);
