// The removal: reads the uninstall control file of the install folder, undoes its Done records last to
// first, removes the COM registrations of the environment and its plug-ins, and removes the folders the
// setup made once empty. It deletes, runs and unregisters only inside the install folder and the
// product's menu and desktop entries, removes only empty folders of the projects and archives folders,
// and deletes only the product's machine keys, every path checked after its links are resolved; any
// other record is reported, not done. See docs/setup.md.
#pragma once

#include "KvControlFile.h"

#include <set>
#include <string>
#include <vector>

class IKvRemovalProgress;
class KvInstallTarget;

class KvRemovalEngine {
public:
    // Texts of the removal's table.
    static constexpr int kTextUninstalledOk = 7;
    static constexpr int kTextNoSection = 8;
    static constexpr int kTextError = 9;
    static constexpr int kTextRefused = 10;
    static constexpr int kTextDamaged = 11;

    struct Result {
        bool ErrorsOccurred = false;
        int Status = kTextUninstalledOk; // the final status's text id
    };

    // The whole removal of the installation in the folder (the program's one argument, quotes and a
    // trailing separator allowed). The target does what the records ask of the system.
    static Result Run(const std::string& installFolder, IKvRemovalProgress& progress,
                      KvInstallTarget* target = nullptr);

private:
    KvRemovalEngine(IKvRemovalProgress& progress, KvInstallTarget& target);

    void Remove(const std::string& argument);
    bool ReadRecords(std::vector<KvControlRecord>& records);
    void Undo(const KvControlRecord& record);
    void DeleteKey(const std::string& root, const std::string& key);
    void RemoveFolders();
    void RemoveEmptyMachineHive();

    // Confinement, on the physical path: what may go, what is the user's, what is refused (reported).
    enum class Place { Product, Users, Refused };
    Place FilePlace(const std::string& path) const;
    bool MayRemoveFolder(const std::string& folder) const;
    bool MayRun(const std::string& path) const;
    void Refuse(const std::string& what);

    std::string Text(int id, const char* fallback) const;
    void Error(const std::string& text);

    IKvRemovalProgress& m_Progress;
    KvInstallTarget& m_Target;
    std::string m_Install;                          // as given, without a trailing "/"
    std::string m_ResolvedInstall;
    std::vector<std::string> m_ProductPlaces;       // resolved: files may go below them
    std::vector<std::string> m_UserPlaces;          // resolved: only empty folders go
    std::set<std::string> m_MadeFolders;            // the folders Done MkDir records name
    bool m_bRegistryLine = false;
    bool m_bErrors = false;
};
