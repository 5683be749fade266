// The compiler's view of the open project: the run's one project and its libraries.
#pragma once

#include "compiler/adapter/XCompilerEnvironment.h"

class KvCurrentProjectModel : public IXProjectModel {
public:
    std::string GetMainFile() override;
    std::string GetProjectFile() override;
    bool IsIecProject() override;
    std::string GetPathMacros() override;
    int GetFileCount() override;
    std::string GetFilePath(int file) override;
    bool IsLibraryFile(int file) override;
    void SetSymbolRange(int file, int first, int count) override;
    void GetSymbolRange(int file, int& first, int& count) override;
    std::string GetProjectLibraryPath(const std::string& path, bool& listed, bool& withLibFlag) override;
};
