// The POU inspectors' desktop lines over any text: the "object<n>" lines of the section
// "savedinspectorwindowsinfo" read in turn as the main window reads them (a damaged one gives no
// record and the next reads); the records read, written and read again, are what was read.
// Input: the desktop text.
#include "FuzzSupport.h"

#include "debugger/model/KvSavedPouDebugWindowText.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kSection = "savedinspectorwindowsinfo";
constexpr int kMostRecords = 64;

using Records = std::vector<std::unique_ptr<KvSavedPouInspectorTextObject>>;

// The reader as the desktop file's reader leaves it: lower-case mode on.
Records ReadAll(const std::string& text) {
    Records out;
    SectionFileTokenizer in;
    if (!in.OpenText(text.data(), text.size()))
        return out;
    if (StreamTokenizer* tokens = in.GetTokenizer())
        tokens->LowerCaseMode(true);
    if (!in.OpenSection(kSection))
        return out;
    for (int i = 0; i < kMostRecords && in.FindKey(("object" + std::to_string(i)).c_str(), false); ++i)
        if (auto r = ReadSavedPouInspectorText(in))
            out.push_back(std::move(r));
    return out;
}

} // namespace

KORVEL_FUZZ_TARGET {
    static korvel_fuzz::MemFile file("korvel-fuzz-inspector-record");
    const Records read = ReadAll(std::string(reinterpret_cast<const char*>(data), size));
    file.Empty();
    {
        KvOFStream out(("/proc/self/fd/" + std::to_string(file.Handle())).c_str());
        out.BeginSection(kSection);
        for (std::size_t i = 0; i < read.size(); ++i) {
            out.BeginKey(("object" + std::to_string(i)).c_str());
            WriteSavedPouInspectorText(*read[i], out);
            out << KvOFStream::EndLine;
        }
        out.EndSection();
        KORVEL_FUZZ_CHECK(out.GetState() == 0);
        out.Close();
    }
    const Records again = ReadAll(file.Contents());
    KORVEL_FUZZ_CHECK(again.size() == read.size());
    for (std::size_t i = 0; i < read.size() && i < again.size(); ++i)
        KORVEL_FUZZ_CHECK(*again[i] == *read[i]);
    return 0;
}
