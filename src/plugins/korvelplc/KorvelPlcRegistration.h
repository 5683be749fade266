// The plug-in library's self-registration: its class with ProgID and threading model, its type library,
// its place in the environment's plug-in category and its "Description".
#pragma once

#include "platform/com/Categories.h"

#include <functional>
#include <string>

inline constexpr const char* kKorvelPlcProgId = "KorvelPlc.CoClassKorvelPlc";
inline constexpr const char* kKorvelPlcRegistryDescription = "Korvel PLC plugin";

// Makes the component categories manager; the system's unless a test hands another.
using KorvelPlcCategoriesMaker = std::function<HRESULT(ICatRegister** manager)>;

// The module's version values, announced for its file.
void AnnounceKorvelPlcModule(const std::string& modulePath);
// modulePath: the library's own file. The result of the category registration, or the first failure.
HRESULT RegisterKorvelPlc(const std::string& modulePath, const KorvelPlcCategoriesMaker& categories = {});
HRESULT UnregisterKorvelPlc(const KorvelPlcCategoriesMaker& categories = {});
