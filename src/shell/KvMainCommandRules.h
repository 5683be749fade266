// The rules of the main window's commands that decide something themselves: the reopen menu, the
// reopen click, the other projects of the group, the tool-bar rows, the numbered windows, the
// enabling of the project and program commands, and the geometry of the two owner-drawn items of the
// menu bar. No widgets: the window layer applies what these answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Reopen menu

constexpr int kReopenMaxItems = 40;
constexpr int kReopenMaxIndex = 20;

struct KvReopenItem {
    std::string caption; // "&1 name", or "-" for the separator
    std::string fileName; // empty for the separator
    bool IsSeparator() const { return fileName.empty(); }
};

// "1" to "9", then "0", then "A" and the letters after it.
char NextReopenAccelerator(char accelerator);
// The closed sources first (indexes 0 to 20, up to the first empty name), a separator when both
// groups have items, then the closed panels; at most 40 items, the separator taking an accelerator.
std::vector<KvReopenItem> BuildReopenItems(const std::function<std::string(int)>& closedSource,
                                           const std::function<std::string(int)>& closedPanel);
// The file of a reopen item: the caption without its first three characters when it begins with "&".
std::string ReopenItemFileName(const std::string& caption);
// ".kpr", ".plc" or ".prj", without regard to case: opened as a project group or project.
bool IsProjectOrGroupFileName(const std::string& fileName);

// ---- Other projects of the group

struct KvGroupProject {
    std::string name;
    std::string file;
};
// The lines "name|file" of the group's projects, without the current one (by its index).
std::vector<KvGroupProject> OtherProjectsOfGroup(const std::string& namesWithPaths, int currentIndex);

// ---- Tool-bar rows

// For each visible band in order: true when it starts a new row. A band stays in the row while the
// running width plus its own stays below the bar's width.
std::vector<bool> LayoutBandRows(const std::vector<int>& bandWidths, int barWidth);

// ---- Numbered windows

// The number to show after (forward) or before the given one (0: none), wrapping between 1 and 9;
// 0 when no window holds any number on the way round.
int StepWindowNumber(int current, bool forward, const std::function<bool(int)>& holds);

// ---- Command states

struct KvProjectCommandStates {
    bool newPanel, copyProject, saveAsLibraryVisible, mainFile, plcFileList, newFileToPlc, addFileToPlc,
        removeFileFromPlc, closePlc, compile, build;
};
// open: a current project with a project file; iec: its IEC flag; hasFiles: its file list not empty.
KvProjectCommandStates ProjectCommandStates(bool open, bool iec, bool hasFiles);

// ---- The status box and the project-manager button

struct KvRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const KvRect&) const = default;
};

constexpr int kStatusFrames = 30;
constexpr int kStatusStatesPerKind = 6;
constexpr int kOnlineChangesFrames = 2;

// The item's width: both frame widths and 118.
int StatusItemWidth(int onlineChangesFrameWidth, int statusFrameWidth);

struct KvStatusBoxLayout {
    bool projectShown = false;
    KvRect projectBox;     // framed sunken
    KvRect projectText;    // the box moved one pixel in at its left and top
    KvRect gapColumn;      // the menu-coloured column between the boxes
    KvRect controllerBox;
    KvRect controllerText;
    std::optional<KvRect> onlineChangesFrame; // where the frame goes, and its source column
    int onlineChangesSourceX = 0;
    std::optional<KvRect> statusFrame;
    int statusSourceX = 0;
    KvRect fill; // menu colour from L + 118 to the leftmost frame drawn
};
struct KvStatusBoxInput {
    KvRect item;
    bool projectHidden = true;
    int statusFrameWidth = 16, statusFrameHeight = 16, kind = 0, state = -1;
    int onlineFrameWidth = 18, onlineFrameHeight = 16, onlineFrame = -1;
};
KvStatusBoxLayout LayoutStatusBox(const KvStatusBoxInput& input);
// Where a text of that size is written: right-aligned 3 pixels in, or centred; centred vertically.
int RightAlignedTextX(const KvRect& box, int textWidth);
int CentredTextX(const KvRect& box, int textWidth);
int CentredTextY(const KvRect& box, int textHeight);

// The project-manager button's box in its item rectangle, and where its picture goes.
struct KvButtonBox {
    int x1, y1, x2, y2;
    int pictureX, pictureY;
};
KvButtonBox ProjectManagerButtonBox(const KvRect& item, int pictureWidth, int pictureHeight);

// ---- What a command needs to do something

// The owner of a command's work. A command whose owner is not there stays disabled whatever its state
// asks, so that no enabled command does nothing; it takes its asked state once the owner comes.
enum class KvCommandTarget : std::uint8_t {
    MainWindow,        // the main window, its built windows and its own objects
    ProjectGroup,      // the project group's and projects' owner
    Searches,          // find in files and the back step
    ControllerCommands, // send, receive, update, run, halt, code files, EEPROM, communication on and off
    ControllerDialogs, // the controller's and the program's information, compare, online changes
    Debugger,          // debug context, steps, inspectors
    Traps,             // trap, conditional trap, data trap, all traps and trap on/off
    DebugOwner,        // the debugger's windows (the inspectors' hiding)
    Panels,            // operator panel windows
    TransferManager,
    ConnectionPage,    // the project manager's node "PlcType"
    ProgramModulesPage, // the project manager's node "PlcCommonPrjPlugins"
    ProjectManagerWindow,
    ProjectFilesWindow,
    ProjectsWindow,
    WatchWindow,
    MemoryWindows,
    AccumulatorWindow,
    SymbolsWindow,
    BreakpointsWindow,
    EvaluateWindow,
    IecPartsWindow,
    CommMonitorWindow,
    SymbMngrWindow,
    ControllerDocumentation, // its file beside the program
    NotBuilt,          // no part of the environment does its work yet
};
constexpr int kCommandTargetCount = static_cast<int>(KvCommandTarget::NotBuilt) + 1;

// The owner a command of the main window's table needs; none for a name the rule does not know.
std::optional<KvCommandTarget> CommandTarget(std::string_view command);
// The file of the controller documentation in the program's folder.
std::string ControllerDocumentationFile(const std::string& programFolder);
