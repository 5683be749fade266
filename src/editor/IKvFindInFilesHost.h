// What find in files and the position history ask of the main window: its editors, its messages
// windows and its back command. The main window's editor helpers answer; tests fake it.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class IKvFindInFilesHost {
public:
    virtual ~IKvFindInFilesHost() = default;

    // The owner of the search's boxes.
    virtual HWND MainWindow() = 0;
    // The current editor's file and caret line, only when it is the focused editor of the active window.
    virtual bool FocusedEditorPosition(std::string& fileName, std::int32_t& line) = 0;
    // The word at the active window's caret and its selected text; false without an active window.
    virtual bool ActiveWindowTexts(std::string& caretWord, std::string& selectedText) = 0;
    // The files of the editor windows, in the order of the forms.
    virtual std::vector<std::string> OpenEditorFiles() = 0;
    // The first or the second messages window; null when it is not there.
    virtual HWND MessagesWindow(bool second) = 0;
    virtual void ShowMessagesWindow(HWND window) = 0;
    // The file in an editor window of the central pages, the caret at column 1 of the line, activated.
    virtual void OpenFileInEditor(const std::string& fileName, std::int32_t line) = 0;
    virtual void EnableBackStep(bool enabled) = 0;
};
