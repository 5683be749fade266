// A temporary prefix for an installation: setup, install, projects and archives folders, a home with
// its XDG folders (menu entries, desktop) and the registry hives, all inside one folder that goes
// when the test ends. The environment points at it while the prefix lives.
#pragma once

#include "setup/IKvInstallProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

class SetupPrefix {
public:
    SetupPrefix() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-setup-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_Top = pattern;
        // The prefix is one level below, so that a path leaving it still lies in the test's folder.
        m_Root = m_Top + "/prefix";
        for (const char* d :
             {"", "/setup", "/home/.config", "/home/.local/share", "/home/Desktop", "/registry"})
            std::filesystem::create_directories(m_Root + d);
        std::filesystem::create_directories(m_Top + "/outside");
        Write(m_Root + "/home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
        Set("HOME", m_Root + "/home");
        Set("XDG_CONFIG_HOME", m_Root + "/home/.config");
        Set("XDG_DATA_HOME", m_Root + "/home/.local/share");
        Set("KORVEL_REGISTRY_DIR", m_Root + "/registry");
        // The removal program, which every installation copies into the prefix's bin folder.
        CopyIn(KORVEL_SETUP_TOOL, "Uninstall/UninstallKorvel");
    }
    ~SetupPrefix() {
        for (auto& [name, value] : m_Saved)
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(m_Top, ec);
    }
    SetupPrefix(const SetupPrefix&) = delete;
    SetupPrefix& operator=(const SetupPrefix&) = delete;

    const std::string& Top() const { return m_Top; } // holds the prefix and a folder "outside"
    const std::string& Root() const { return m_Root; }
    std::string Setup() const { return m_Root + "/setup"; }
    std::string Install() const { return m_Root + "/inst"; }
    std::string Projects() const { return m_Root + "/data/VaskApp"; }
    std::string Archives() const { return m_Root + "/data/VaskArchive"; }
    std::string Outside() const { return m_Top + "/outside"; }
    std::string Group() const { return m_Root + "/home/.local/share/applications/Korvel V1.0"; }
    std::string Desktop() const { return m_Root + "/home/Desktop"; }

    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool Exists(const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    }
    // Every file and folder below the folder, as paths relative to it.
    static std::vector<std::string> Tree(const std::string& folder) {
        std::vector<std::string> paths;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            paths.push_back(std::filesystem::relative(it->path(), folder).string());
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    void CopyIn(const std::string& from, const std::string& relative) const {
        const std::string to = Setup() + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(to).parent_path());
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    }
    // The script "Lang/I_Script.ENU" of the setup folder.
    std::string WriteScript(const std::string& text) const {
        const std::string path = Setup() + "/Lang/I_Script.ENU";
        Write(path, text);
        return path;
    }

private:
    void Set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        m_Saved.emplace(name, old ? old : "");
        ::setenv(name, value.c_str(), 1);
    }

    std::string m_Top, m_Root;
    std::map<std::string, std::string> m_Saved;
};

// The window's side of an installation, kept as lists. Setup texts come back as "S<id>:".
class RecordingProgress : public IKvInstallProgress {
public:
    void ProgressLine(const std::string& line) override { Lines.push_back(line); }
    void ErrorLine(const std::string& line) override { Errors.push_back(line); }
    void SetStepCount(int count) override { StepCount = count; }
    void Step() override { ++Steps; }
    std::string SetupText(int id) override { return "S" + std::to_string(id) + ":"; }

    bool HasError(const std::string& text) const {
        for (const std::string& e : Errors)
            if (e.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::string AllErrors() const {
        std::string all;
        for (const std::string& e : Errors)
            all += e + "\n";
        return all;
    }

    std::vector<std::string> Lines;
    std::vector<std::string> Errors;
    int StepCount = -1;
    int Steps = 0;
};
