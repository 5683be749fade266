/*
 * Writes, reads and reverses the uninstall control file. The writer keeps its records in memory:
 * Open empties the list and writes a file without records, and each Record appends one and has
 * Rewrite put the whole list into a temporary file, committed only when complete.
 * ReadControlRecords parses such a text back, with a second try for one cut short.
 * MakeReversedCopy works on plain lines, without the tokenizer.
 */
#include "KvControlFile.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/win/AsciiText.h"
#include "platform/win/KvAtomicFile.h"

#include <cerrno>
#include <cstring>

namespace {

void WriteFile(KvOFStream& out, const std::vector<KvControlRecord>& records) {
    out.BeginSection(KvControlFileWriter::kHeader);
    out.WriteVersion("Korvel", "1.0.0");
    out.EndSection();
    out.BeginSection(KvControlFileWriter::kFlow);
    for (const KvControlRecord& r : records) {
        out.BeginKey(r.Done ? "Done" : "Failed");
        for (const std::string& v : r.Values)
            out << v;
        out << KvOFStream::EndLine;
    }
    out.EndSection();
}

} // namespace

bool KvControlFileWriter::Open() {
    m_Records.clear();
    m_nError = 0;
    m_bOpen = Rewrite();
    return m_bOpen;
}

// The record stays in the list even when Rewrite fails, so a later successful Rewrite writes it as
// well.
bool KvControlFileWriter::Record(bool done, std::vector<std::string> values) {
    if (!m_bOpen)
        return false;
    m_Records.push_back({done, std::move(values)});
    return Rewrite();
}

bool KvControlFileWriter::Rewrite() {
    KvAtomicFile file(m_Path, KvAtomicFile::ExactName);
    if (file.GetTempPath().empty()) {
        m_nError = ENOENT;
        return false;
    }
    KvOFStream out(file.GetTempPath());
    if (!out.IsOpen()) {
        m_nError = errno ? errno : EIO;
        return false;
    }
    WriteFile(out, m_Records);
    // Closed before the state is checked, so that an error while closing counts too. Commit comes
    // last, because the returns above it leave the previous file in place.
    out.Close();
    if (out.GetState() != 0) {
        m_nError = EIO;
        return false;
    }
    if (!file.Commit()) {
        m_nError = file.GetError();
        return false;
    }
    return true;
}

namespace {

bool ReadRecords(SectionFileTokenizer& file, std::vector<KvControlRecord>& records) {
    records.clear();
    StreamTokenizer* tokens = file.GetTokenizer();
    if (tokens == nullptr || !file.CheckHeader(KvControlFileWriter::kHeader) ||
        !file.OpenSection(KvControlFileWriter::kFlow))
        return false;
    tokens->LowerCaseMode(false);
    // Past the section's opening line.
    for (int type = tokens->NextToken(); type != StreamTokenizer::TT_EOL; type = tokens->NextToken())
        if (type == StreamTokenizer::TT_EOF)
            return false;
    // Every line of the section is a record: its key, "=", and quoted values separated by commas.
    for (;;) {
        int type;
        do
            type = tokens->NextToken();
        while (type == StreamTokenizer::TT_EOL);
        if (type == StreamTokenizer::TT_EOF)
            return false;
        // A "[" met before the section's end is damage, not the closing line, and makes the read
        // fail.
        if (type == '[')
            return file.GetImage()->GetPosition() > file.GetSectionEnd(); // the closing line
        if (type != StreamTokenizer::TT_WORD)
            return false;
        KvControlRecord record;
        const char* key = tokens->GetTokenText();
        if (platform::EqualsNoCase(key, "Done"))
            record.Done = true;
        else if (platform::EqualsNoCase(key, "Failed"))
            record.Done = false;
        else
            return false;
        if (tokens->NextToken() != '=')
            return false;
        for (;;) {
            if (tokens->NextToken() != '"')
                return false;
            record.Values.push_back(tokens->GetTokenText());
            // Only a line end completes a record: a text that stops right after a value returns
            // false here, and the record is not added.
            const int next = tokens->NextToken();
            if (next == StreamTokenizer::TT_EOL)
                break;
            if (next != ',')
                return false;
        }
        records.push_back(std::move(record));
    }
}

} // namespace

bool ReadControlRecords(const std::string& text, std::vector<KvControlRecord>& records) {
    SectionFileTokenizer file;
    file.OpenText(text.data(), text.size());
    if (ReadRecords(file, records))
        return true;
    // The second try is for one case: nothing was read and the header is there, but the section
    // does not open. If it opens, the damage lies in a record, and an added closing line would not
    // help.
    if (!records.empty() || !file.CheckHeader(KvControlFileWriter::kHeader) ||
        file.OpenSection(KvControlFileWriter::kFlow))
        return false;
    // A file cut short lost its closing line: the complete records before the cut still count.
    const std::string closed = text + "\r\n[/" + KvControlFileWriter::kFlow + "]\r\n";
    file.OpenText(closed.data(), closed.size());
    // The result is dropped: a text that needed the added closing line counts as damaged, whatever
    // was read from it.
    ReadRecords(file, records);
    return false;
}

// CR, LF and CR LF each end a line; the copy ends every line with CR LF. The lines "[A]",
// "Done=1", "Failed=2", "[/A]" become "[A]", "Failed=2", "Done=1", "[/A]", with count 1.
std::string MakeReversedCopy(const std::string& text, std::size_t& count) {
    std::vector<std::string> lines;
    std::size_t p = 0;
    while (p < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", p);
        if (end == std::string::npos) {
            lines.push_back(text.substr(p));
            break;
        }
        lines.push_back(text.substr(p, end - p));
        p = end + 1;
        if (text[end] == '\r' && p < text.size() && text[p] == '\n')
            ++p;
    }
    count = 0;
    std::string copy;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string line = *it;
        if (line.size() >= 5 && platform::EqualsNoCase(line.substr(0, 5).c_str(), "Done="))
            ++count;
        if (!line.empty() && line[0] == '[') {
            // "[//..." is no section line: turned, it would read as another one, and could not be turned
            // back. It stays as it is, so that turning the copy again gives the file's lines.
            const bool closing = line.size() >= 2 && line[1] == '/';
            if (!closing || line.size() < 3 || line[2] != '/')
                line = closing ? "[" + line.substr(2) : "[/" + line.substr(1);
        }
        copy += line;
        copy += "\r\n";
    }
    return copy;
}
