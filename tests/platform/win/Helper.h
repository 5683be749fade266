// The test binary doubles as a helper process: started with KORVEL_WIN_HELPER set, it does one job and
// exits before the tests run.
#pragma once

#include "platform/win/Process.h"

#include <string>
#include <vector>

namespace wintest {

// Runs this test binary as a helper with the given job words; returns its output, exit code in code.
std::string RunHelper(const std::vector<std::string>& job, DWORD* code = nullptr);
std::unique_ptr<platform::ChildProcess> StartHelper(const std::vector<std::string>& job);

// A fresh folder under the temp folder, removed with its contents at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

} // namespace wintest
