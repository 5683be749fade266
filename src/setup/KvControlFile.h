// The uninstall control file "U_Script.": a header section and the section "InstallFlow" with one
// record per step ("Done" or "Failed", the command and one or two further values). The setup keeps the
// records in memory and rewrites the whole file through the atomic writer after every record, so the
// file on disk is always complete, whenever the setup stops.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct KvControlRecord {
    bool Done = true;
    std::vector<std::string> Values; // the command, then its paths and arguments
    bool operator==(const KvControlRecord&) const = default;
};

class KvControlFileWriter {
public:
    static constexpr const char* kFileName = "U_Script.";
    static constexpr const char* kHeader = "KorvelUninstallControlFile";
    static constexpr const char* kFlow = "InstallFlow";

    explicit KvControlFileWriter(std::string path) : m_Path(std::move(path)) {}

    // Creates (replacing an earlier one) the file with its header and an empty flow section.
    bool Open();
    bool IsOpen() const { return m_bOpen; }
    // Adds the record and rewrites the file. False (GetError) when the file could not be written; the
    // previous complete file stays.
    bool Record(bool done, std::vector<std::string> values);
    void Close() { m_bOpen = false; }

    const std::string& GetPath() const { return m_Path; }
    const std::vector<KvControlRecord>& GetRecords() const { return m_Records; }
    int GetError() const { return m_nError; }

private:
    bool Rewrite();

    std::string m_Path;
    std::vector<KvControlRecord> m_Records;
    bool m_bOpen = false;
    int m_nError = 0;
};

// The records of the section "InstallFlow" in file order, read with letter case kept. False when the
// header, the section or its closing line is missing or a record line is damaged; the complete records
// before the damage are kept.
bool ReadControlRecords(const std::string& text, std::vector<KvControlRecord>& records);

// The copy the removal reads: the lines last to first, each section's opening and closing lines
// swapped, so the records come last-first inside a well-formed section. count: the lines beginning
// with "Done=" (without regard to case), the records the removal will process.
std::string MakeReversedCopy(const std::string& text, std::size_t& count);
