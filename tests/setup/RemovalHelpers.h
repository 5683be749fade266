// Running a removal in a temporary prefix: the window's side kept as lists, the system calls noted.
#pragma once

#include "SetupFixture.h"

#include "setup/IKvRemovalProgress.h"
#include "setup/KvControlFile.h"
#include "setup/KvInstallTarget.h"
#include "setup/KvRemovalEngine.h"

#include <string>
#include <vector>

// Texts by id come back empty, so the engine's own English texts show.
class RecordingRemoval : public IKvRemovalProgress {
public:
    void ProgressLine(const std::string& line) override { Lines.push_back(line); }
    void SetStepCount(int count) override { StepCount = count; }
    void Step() override { ++Steps; }
    void ErrorBox(const std::string& text, const std::string& caption) override {
        Boxes.push_back(caption + "|" + text);
    }
    std::string UninstallText(int) override { return {}; }
    void FinalStatus(int id) override { Status = id; }

    bool HasLine(const std::string& text) const {
        for (const std::string& l : Lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> Lines;
    std::vector<std::string> Boxes;
    int StepCount = -1;
    int Steps = 0;
    int Status = 0;
};

// The real target, each call noted as "delete <path>", "rmdir <path>", "run <argv...>", "unregister <path>"
// with the prefix's root as "@".
class NotedTarget : public KvInstallTarget {
public:
    explicit NotedTarget(std::string root) : m_Root(std::move(root)) {}
    int DeleteFile(const std::string& file) override {
        Note("delete " + file);
        return KvInstallTarget::DeleteFile(file);
    }
    int RemoveFolder(const std::string& folder) override {
        Note("rmdir " + folder);
        return KvInstallTarget::RemoveFolder(folder);
    }
    int RunProgram(const std::vector<std::string>& argv, const std::string& folder, std::string& error) override {
        std::string line = "run";
        for (const std::string& a : argv)
            line += " " + a;
        Note(line);
        return KvInstallTarget::RunProgram(argv, folder, error);
    }
    HRESULT UnregisterInprocServer(const std::string& library) override {
        Note("unregister " + library);
        return KvInstallTarget::UnregisterInprocServer(library);
    }
    std::vector<std::string> Calls;

private:
    void Note(std::string line) {
        for (std::size_t p; (p = line.find(m_Root)) != std::string::npos;)
            line.replace(p, m_Root.size(), "@");
        Calls.push_back(line);
    }
    std::string m_Root;
};

inline KvControlRecord Done(std::vector<std::string> values) {
    return {true, std::move(values)};
}
inline KvControlRecord Failed(std::vector<std::string> values) {
    return {false, std::move(values)};
}

// A control file of these records in the prefix's install folder.
inline void WriteControlFile(const SetupPrefix& prefix, const std::vector<KvControlRecord>& records) {
    std::filesystem::create_directories(prefix.Install());
    KvControlFileWriter writer(prefix.Install() + "/" + KvControlFileWriter::kFileName);
    ASSERT_TRUE(writer.Open());
    for (const KvControlRecord& r : records)
        ASSERT_TRUE(writer.Record(r.Done, r.Values));
}
