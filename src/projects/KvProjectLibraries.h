// The project's libraries on disk: resolving a library name to a dated version, the project's
// copies in "LocalLib", the standard library of IEC projects and the library headers file.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <string>

constexpr UINT WM_KV_ADD_PROJECT_LIBRARY = 34060;

// The file to use, or empty (after message 2922) when none is found.
std::string FindNewestLibrary(HWND owner, const std::string& name, bool mustExist);
std::string GetLocalLibraryPath(HWND owner, const std::string& name);
bool EnsureLocalLibraryCopy(HWND mainWindow, const std::string& path, bool keep);
void EnsureStandardLibrary(HWND owner);
void BuildLibraryHeadersFile(HWND owner);
// Sysgen/<project name>.bih in the project folder.
std::string GetLibraryHeadersFileName();

// A dated library name ("..._V10_20040115"): its version and date; false for any other name.
bool ParseLibraryVersion(const std::string& nameWithoutExtension, unsigned long long& version,
                         unsigned long long& date);

// The IEC ladder view's graphic parts, reached through hooks until that view exists.
struct KvIecGraphicPartsHooks {
    std::function<void(bool includingBuiltIn)> FreeIECGraphicParts;
    std::function<void(const char* headersFile)> LoadIECGraphicParts; // null: without a headers file
};
void SetIecGraphicPartsHooks(KvIecGraphicPartsHooks hooks);
