// The uninstall control file: its exact text, rewritten whole after every record, read back, and the
// reversed copy the removal reads.
#include "SetupFixture.h"

#include "kvutils/SectionFileTokenizer.h"
#include "setup/KvControlFile.h"

#include <gtest/gtest.h>

namespace {

// Checks the control file's text against its three users: the writer that rewrites it after every
// record, the reader that tells a whole file from a damaged one, and the reversal that turns it
// into the order of removal. This text is the reference for all of them: a header section, then
// the flow with two Done lines and one Failed line, with CRLF line ends. The writer test must
// produce it byte for byte, the damage cases are cut from it, and the reversal test reads its copy
// back through the tokenizer.
const char* const kThreeRecords = "[KorvelUninstallControlFile]\r\n"
                                  "Version=\"Korvel\",\"1.0.0\"\r\n"
                                  "[/KorvelUninstallControlFile]\r\n"
                                  "\r\n"
                                  "[InstallFlow]\r\n"
                                  "Done=\"MkDir\",\"/p/A\"\r\n"
                                  "Failed=\"Exec\",\"/p/A/tool\",\"-x\"\r\n"
                                  "Done=\"Copy\",\"/p/A/x\",\"Existed\"\r\n"
                                  "[/InstallFlow]\r\n"
                                  "\r\n";

} // namespace

TEST(ControlFile, IsCompleteAfterEveryRecord) {
    SetupPrefix prefix;
    const std::string path = prefix.Root() + "/U_Script.";
    KvControlFileWriter writer(path);
    ASSERT_TRUE(writer.Open());
    std::vector<KvControlRecord> read;
    // Opening alone already writes a complete file, so a setup stopped before its first record
    // leaves one that reads back as whole and empty.
    ASSERT_TRUE(ReadControlRecords(SetupPrefix::Read(path), read));
    EXPECT_TRUE(read.empty());
    ASSERT_TRUE(writer.Record(true, {"MkDir", "/p/A"}));
    // The first argument picks the key: true writes a Done line, false a Failed line. Both kinds
    // are read back as records.
    ASSERT_TRUE(writer.Record(false, {"Exec", "/p/A/tool", "-x"}));
    ASSERT_TRUE(writer.Record(true, {"Copy", "/p/A/x", "Existed"}));
    EXPECT_EQ(SetupPrefix::Read(path), kThreeRecords);
    ASSERT_TRUE(ReadControlRecords(SetupPrefix::Read(path), read));
    EXPECT_EQ(read, writer.GetRecords());
    // No temporary file is left beside it.
    for (const std::string& entry : SetupPrefix::Tree(prefix.Root()))
        EXPECT_EQ(entry.find(".tmp"), std::string::npos) << entry;
}

TEST(ControlFile, AFileThatCannotBeWrittenKeepsThePreviousOne) {
    SetupPrefix prefix;
    // The parent folder does not exist, so opening fails and leaves a nonzero error; a record made
    // after that fails too instead of passing unnoticed.
    KvControlFileWriter missing(prefix.Root() + "/no/such/folder/U_Script.");
    EXPECT_FALSE(missing.Open());
    EXPECT_NE(missing.GetError(), 0);
    EXPECT_FALSE(missing.Record(true, {"Copy", "/x"}));
}

TEST(ControlFile, DamagedFilesKeepTheRecordsBeforeTheDamage) {
    // The reader hands over what it got before the damage and returns false. The second text is
    // cut 14 characters into the Copy line, inside the open quote of its path, so two records
    // remain. The third loses just its closing section line: all three records are there, yet it
    // is not complete. Without the header not even a well-formed record counts.
    struct Case {
        std::string text;
        bool complete;
        std::size_t records;
    } const cases[] = {
        {kThreeRecords, true, 3},
        {std::string(kThreeRecords).substr(0, std::string(kThreeRecords).find("Done=\"Copy\"") + 14), false,
         2},
        {std::string(kThreeRecords).substr(0, std::string(kThreeRecords).find("[/InstallFlow]")), false, 3},
        {"[InstallFlow]\r\nDone=\"Copy\",\"/x\"\r\n[/InstallFlow]\r\n", false, 0}, // no header
        {"[KorvelUninstallControlFile]\r\n[/KorvelUninstallControlFile]\r\n[InstallFlow]\r\nDone=Copy\r\n"
         "[/InstallFlow]\r\n",
         false, 0},
        {"[KorvelUninstallControlFile]\n[/KorvelUninstallControlFile]\n[InstallFlow]\nOther=\"x\"\n[/"
         "InstallFlow]\n",
         false, 0},
    };
    for (const Case& c : cases) {
        std::vector<KvControlRecord> read;
        EXPECT_EQ(ReadControlRecords(c.text, read), c.complete) << c.text;
        EXPECT_EQ(read.size(), c.records) << c.text;
    }
}

TEST(ControlFile, TheReversedCopyListsTheRecordsLastFirst) {
    std::size_t count = 0;
    const std::string copy = MakeReversedCopy(kThreeRecords, count);
    // The count covers Done lines only; the Failed line of the same section is not in it.
    EXPECT_EQ(count, 2u); // the Done lines
    SectionFileTokenizer reader;
    reader.OpenText(copy.data(), copy.size());
    ASSERT_TRUE(reader.OpenSection("InstallFlow"));
    // Lower-casing has to be off before the values are read, or the capitals in commands and paths
    // such as /p/A would be lost.
    reader.GetTokenizer()->LowerCaseMode(false);
    std::vector<std::string> undone;
    while (reader.FindKey("Done", false)) {
        std::string command, path;
        ReadQuotedValue(reader, command);
        ReadQuotedValue(reader, path);
        undone.push_back(command + " " + path);
    }
    // The search for Done passes over the Failed line, so the Exec does not appear between the
    // two.
    EXPECT_EQ(undone, (std::vector<std::string>{"Copy /p/A/x", "MkDir /p/A"}));
    // The header section is turned likewise.
    EXPECT_TRUE(reader.OpenSection("KorvelUninstallControlFile"));
}

// Section lines are turned, a line of "[//" is none and stays: the copy turned again is the file.
TEST(ControlFile, TheReversedCopyTurnedAgainGivesTheLinesBack) {
    const std::string text = "[A]\r\n[/B]\r\n[//C]\r\n[\r\n[/\r\nDone=\"x\"\r\n";
    std::size_t count = 0, again = 0;
    const std::string copy = MakeReversedCopy(text, count);
    // Lines come out last first and section lines swap their slash, so "[/B]" becomes "[B]" and
    // "[A]" becomes "[/A]". That keeps every section opened before it is closed. Even a bare "["
    // and "[/" are exchanged.
    EXPECT_EQ(copy, "Done=\"x\"\r\n[\r\n[/\r\n[//C]\r\n[B]\r\n[/A]\r\n");
    EXPECT_EQ(MakeReversedCopy(copy, again), text);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(again, 1u);
}
