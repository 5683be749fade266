// The editor side of the main file's directive block: the editor window that holds a file and the
// requests the block makes of it. The editor subsystem implements it over its private messages
// (35418 find, 35421 reload, 35423 text out, 35424 text in, 33982 modified, 33849 open at a line);
// without one installed no editor holds the main file.
#pragma once

#include <string>

class IKvMainFileEditors {
public:
    virtual ~IKvMainFileEditors() = default;
    virtual bool HoldsFile(const std::string& path) = 0;
    // Reloads the file when it changed on disk; true when it reloaded.
    virtual bool ReloadChangedFile(const std::string& path) = 0;
    // False when the editor does not hand out its text.
    virtual bool GetText(const std::string& path, std::string& text) = 0;
    // A new text, not modified; the editor keeps its caret and top line.
    virtual void SetText(const std::string& path, const std::string& text) = 0;
    virtual void SetCommonModified() = 0;
    virtual void OpenFileAtLine(const std::string& path, int line) = 0;
};

void SetMainFileEditors(IKvMainFileEditors* editors);
IKvMainFileEditors* GetMainFileEditors();
