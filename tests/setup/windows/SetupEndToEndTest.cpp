// The built setup folder end to end, as a user runs it, in a temporary folder that holds the home, its
// XDG folders and the install folder: InstallKorvel installs the product (files, menu entries, the
// environment and its controller plug-in registered), the installed environment loads the plug-in
// from the install folder, and UninstallKorvel leaves the folder as it was before, but for the user's
// own settings of the product (projects folder, serial port).
#include "support/TempFolder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every path below the folder with the contents of its files ("<dir>" for a folder, "-> x" a link).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), folder).string();
        if (it->is_symlink())
            entries[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[rel] = "<dir>";
        else
            entries[rel] = Read(it->path().string());
    }
    return entries;
}

struct Ran {
    int Exit = -1;
    std::string Output;
};

// Runs the program with exactly the environment given, its output caught in a file of the folder;
// killed after the time allowed.
Ran RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& outputFile, int seconds = 240) {
    Ran ran;
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::FILE* out = std::fopen(outputFile.c_str(), "w");
        if (out != nullptr) {
            ::dup2(::fileno(out), 1);
            ::dup2(::fileno(out), 2);
        }
        std::vector<char*> args, vars;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& v : env)
            vars.push_back(const_cast<char*>(v.c_str()));
        vars.push_back(nullptr);
        ::execve(args[0], args.data(), vars.data());
        ::_exit(127);
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << argv[0] << " did not end in time";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ran.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.Output = Read(outputFile);
    fs::remove(outputFile);
    return ran;
}

bool IsElf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return in && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

std::string DynamicSection(const std::string& file) {
    std::string out;
    if (std::FILE* p = ::popen(("readelf -d '" + file + "' 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

} // namespace

TEST(SetupEndToEndTest, TheBuiltSetupInstallsTheProductAndTheRemovalTakesItAway) {
    TempFolder temp("korvel-setup-e2e");
    const std::string top = temp.path();
    const std::string home = top + "/home";
    const std::string install = home + "/.local/opt/Vask/Korvel1";
    for (const char* d : {"/.config", "/.local/share", "/Desktop"})
        fs::create_directories(home + d);
    Write(home + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
    Write(top + "/answers", "Language=0x0409\nType=Typical\nInstallFolder=" + install + "\nProjectsFolder=" + home +
                                "/VaskApp\nArchivesFolder=" + home + "/VaskArchive\nPort=2\nDesktopIcon=1\n");
    const std::map<std::string, std::string> before = Snapshot(top);

    std::vector<std::string> env{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                 "XDG_DATA_HOME=" + home + "/.local/share", "QT_QPA_PLATFORM=offscreen",
                                 "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        env.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);

    const Ran setup = RunProgram({KORVEL_SETUP_FOLDER "/InstallKorvel", "--answers", top + "/answers"}, env,
                                 top + "/../" + fs::path(top).filename().string() + ".setup.out");
    ASSERT_EQ(setup.Exit, 0) << setup.Output;

    for (const std::string& file :
         {install + "/bin/Korvel", install + "/bin/korvel", install + "/bin/UninstallKorvel",
          install + "/lib/KorvelPlc.so", install + "/bin/tARN.SYS", install + "/Samples/Blink/blink.st",
          install + "/bin/Help/ENU_ENVIRONMENT.CHM/contents.txt", install + "/SetupOK.txt", home + "/VaskApp",
          home + "/.local/share/applications/Korvel V1.0/Korvel.desktop",
          home + "/.local/share/applications/Korvel V1.0/Uninstall Korvel.desktop", home + "/Desktop/Korvel V1.0.desktop"})
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(install + "/bin/Help/CSY_ENVIRONMENT.CHM")) << "Czech help is not Typical in English";
    const std::string machine = Read(install + "/etc/korvel/machine.reg");
    EXPECT_NE(machine.find("LocalServer32"), std::string::npos) << machine;
    EXPECT_NE(machine.find(install + "/bin/Korvel"), std::string::npos);
    EXPECT_NE(machine.find(install + "/lib/KorvelPlc.so"), std::string::npos);

    // No installed program or library looks for libraries in the build tree.
    int elves = 0;
    for (const auto& entry : fs::recursive_directory_iterator(install)) {
        if (!entry.is_regular_file() || !IsElf(entry.path().string()))
            continue;
        ++elves;
        const std::string dynamic = DynamicSection(entry.path().string());
        EXPECT_EQ(dynamic.find(KORVEL_BUILD_TREE), std::string::npos) << entry.path() << "\n" << dynamic;
    }
    EXPECT_GT(elves, 10);

    // The installed environment, started with a home of its own, loads the plug-in from the install folder.
    {
        TempFolder other("korvel-setup-e2e-run");
        std::vector<std::string> runEnv{"HOME=" + other.path(), "XDG_CONFIG_HOME=" + other.path() + "/.config",
                                        "XDG_DATA_HOME=" + other.path() + "/.local/share",
                                        "QT_QPA_PLATFORM=offscreen", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
        const Ran korvel = RunProgram({install + "/bin/korvel", "--exit-when-shown"}, runEnv, other.file("out"), 120);
        EXPECT_EQ(korvel.Exit, 0) << korvel.Output;
        EXPECT_NE(korvel.Output.find("shown"), std::string::npos) << korvel.Output;
        EXPECT_NE(korvel.Output.find("KorvelPlc"), std::string::npos) << korvel.Output;
    }

    const Ran removal = RunProgram({install + "/bin/UninstallKorvel", "--answer-yes", install}, env,
                                   top + "/../" + fs::path(top).filename().string() + ".removal.out");
    EXPECT_EQ(removal.Exit, 0) << removal.Output;
    EXPECT_NE(removal.Output.find("Uninstalled OK."), std::string::npos) << removal.Output;

    // As before, but for the user hive, which keeps the user's projects folder and port.
    std::map<std::string, std::string> after = Snapshot(top);
    std::string hive;
    for (auto it = after.begin(); it != after.end();) {
        if (it->first.rfind("home/.config/korvel", 0) == 0) {
            if (it->first == "home/.config/korvel/user.reg")
                hive = it->second;
            it = after.erase(it);
        } else {
            ++it;
        }
    }
    EXPECT_EQ(after, before);
    EXPECT_NE(hive.find("\"Projects\"=\"" + home + "/VaskApp\""), std::string::npos) << hive;
    EXPECT_NE(hive.find("\"ComPort\"=\"COM2:\""), std::string::npos) << hive;
}
