// The platform's open, save and folder-browse dialogs as the window layer offers them, free of Qt.
// Like message boxes, tests install a responder that answers every dialog instead of showing it,
// and each request is recorded with its answer. Shared by the headless and the Qt window layer.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// The open dialogs' option set (TOpenOptions), one bit each.
using TOpenOptions = unsigned;
constexpr TOpenOptions ofReadOnly = 1u << 0;
constexpr TOpenOptions ofOverwritePrompt = 1u << 1;
constexpr TOpenOptions ofHideReadOnly = 1u << 2;
constexpr TOpenOptions ofNoChangeDir = 1u << 3;
constexpr TOpenOptions ofAllowMultiSelect = 1u << 4;
constexpr TOpenOptions ofPathMustExist = 1u << 5;
constexpr TOpenOptions ofFileMustExist = 1u << 6;
constexpr TOpenOptions ofCreatePrompt = 1u << 7;
constexpr TOpenOptions ofNoDereferenceLinks = 1u << 8;
constexpr TOpenOptions ofEnableSizing = 1u << 9;
// What a new dialog starts with.
constexpr TOpenOptions kDefaultOpenOptions = ofHideReadOnly | ofEnableSizing;

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
    FileDialogKind Kind = FileDialogKind::Open;
    HWND Owner = 0;
    std::string Title;       // empty: the dialog's own title
    std::string Filter;      // "description|patterns|description|patterns..."
    int FilterIndex = 1;     // 1-based entry of Filter shown first
    std::string DefaultExt;  // without its point; empty for none
    std::string InitialDir;
    std::string FileName;    // initial name
    TOpenOptions Options = kDefaultOpenOptions;
};

struct FileDialogAnswer {
    bool Accepted = false;
    std::string FileName; // the chosen name as the dialog gives it back
    int FilterIndex = 1;  // the 1-based entry chosen at the end
};

// The folder browser's option set (TBrowseForOption bits).
using TBrowseForOptions = unsigned;
constexpr TBrowseForOptions bfoComputer = 1u << 0;
constexpr TBrowseForOptions bfoPrinter = 1u << 1;
constexpr TBrowseForOptions bfoDontGoBelowDomain = 1u << 2;
constexpr TBrowseForOptions bfoAncestors = 1u << 3;
constexpr TBrowseForOptions bfoDirectories = 1u << 4;
constexpr TBrowseForOptions bfoStatusText = 1u << 5;

struct FolderBrowseRequest {
    HWND Owner = 0;
    std::string Title;
    std::string InitialDir;
    TBrowseForOptions Options = bfoDirectories;
};

struct FolderBrowseAnswer {
    bool Accepted = false;
    std::string Folder;
};

using FileDialogResponder = std::function<FileDialogAnswer(const FileDialogRequest&)>;
using FolderBrowseResponder = std::function<FolderBrowseAnswer(const FolderBrowseRequest&)>;

struct FileDialogRecord {
    FileDialogRequest Request;
    FileDialogAnswer Answer;
};

struct FolderBrowseRecord {
    FolderBrowseRequest Request;
    FolderBrowseAnswer Answer;
};

// The entries of a filter text ("description|patterns|..."): the description and the patterns split
// at ";". An entry without its pattern half gets none.
struct FileFilterEntry {
    std::string Description;
    std::vector<std::string> Patterns;
};
std::vector<FileFilterEntry> SplitFileFilter(const std::string& filter);

// The process-wide responders and records. Without a responder, the headless layer answers every
// dialog as cancelled and the Qt layer shows the real dialog; either way the call is recorded.
void SetFileDialogResponder(FileDialogResponder responder);
void SetFolderBrowseResponder(FolderBrowseResponder responder);
void ClearDialogResponders();
bool HasFileDialogResponder();
bool HasFolderBrowseResponder();
std::vector<FileDialogRecord> FileDialogRecords();
std::vector<FolderBrowseRecord> FolderBrowseRecords();
void ClearDialogRecords();

// The responder's answer when one is installed (true), else false and nothing recorded.
bool AnswerByResponder(const FileDialogRequest& request, FileDialogAnswer& answer);
bool AnswerByResponder(const FolderBrowseRequest& request, FolderBrowseAnswer& answer);
void RecordDialog(const FileDialogRequest& request, const FileDialogAnswer& answer);
void RecordDialog(const FolderBrowseRequest& request, const FolderBrowseAnswer& answer);

} // namespace platform
