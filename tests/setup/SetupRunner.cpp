// Runs an installation of every component in a process of its own:
//   setup_runner <script> <install> <setup> <projects> <archives> <steps>
// With steps >= 0 the process kills itself when the step after that many script commands begins,
// as a setup killed at that moment would end.
#include "setup/IKvInstallProgress.h"
#include "setup/KvComponentTree.h"
#include "setup/KvInstallEngine.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

class StoppingProgress : public IKvInstallProgress {
public:
    explicit StoppingProgress(int steps) : m_nSteps(steps) {}
    void ProgressLine(const std::string& line) override {
        // Every script command begins with one of these lines.
        for (const char* start :
             {"Copying: ", "Making directory: ", "Removing directory: ", "Executing: ", "Registering: "})
            if (line.rfind(start, 0) == 0 && m_nSteps >= 0 && m_nSeen++ == m_nSteps)
                std::raise(SIGKILL);
    }
    void ErrorLine(const std::string&) override {}
    void SetStepCount(int) override {}
    void Step() override {}
    std::string SetupText(int) override { return {}; }

private:
    int m_nSteps;
    int m_nSeen = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 7)
        return 2;
    KvComponentTree tree;
    tree.SetScriptFile(argv[1]);
    tree.BuildTree(KvComponentTree::Full);
    KvInstallJob job;
    job.ScriptFile = argv[1];
    job.InstallFolder = argv[2];
    job.SetupFolder = argv[3];
    job.ProjectsFolder = argv[4];
    job.ArchivesFolder = argv[5];
    job.Selection = tree.GetSelection();
    StoppingProgress progress(std::atoi(argv[6]));
    const KvInstallEngine::Result result = KvInstallEngine::Run(job, progress, tree);
    return result.ErrorsOccurred ? 1 : 0;
}
