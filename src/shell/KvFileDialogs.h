// The environment's open and save dialogs, built from a list of file types (KvFileTypeRegistry.h)
// and shown through the window layer; they fix up the name the user chose.
#pragma once

#include "KvFileTypeRegistry.h"
#include "platform/vcl/FileDialogs.h"

#include <optional>
#include <span>
#include <string>

// The chosen name, empty when cancelled or when the list of types is empty (nothing shown).
// filterIndex: the 1-based filter entry shown first; defaultExtType 255 for no default extension;
// options, when given, replace the dialog's own set.
std::string ExecuteOpenDialog(HWND owner, std::span<const BYTE> fileTypes, const std::string& title,
                              BYTE defaultExtType, const std::string& initialDir, int filterIndex,
                              const std::string& initialFileName,
                              std::optional<platform::TOpenOptions> options = std::nullopt,
                              const KvFileTypeRegistry& registry = GetFileTypeRegistry());

std::string ExecuteSaveDialog(HWND owner, const std::string& initialFileName, std::span<const BYTE> fileTypes,
                              BYTE defaultExtType, const std::string& title, const std::string& initialDir,
                              int filterIndex, std::optional<platform::TOpenOptions> options = std::nullopt,
                              const KvFileTypeRegistry& registry = GetFileTypeRegistry());

// The extension a save dialog adds to a name typed without one, from the filter entry chosen: the
// entry's first pattern when it is a plain "*.ext" (".ext"), else nothing ("*.*", "log.*").
std::string PlainExtensionOfFilterEntry(const std::string& filter, int filterIndex);
