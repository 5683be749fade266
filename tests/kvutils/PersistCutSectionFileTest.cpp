// A sectioned text file whose writer ends every section: where a cut one ends, and the words for it.
#include "kvutils/KvCutSectionFile.h"
#include "kvutils/KvMsgTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the cut check over small texts held in memory, comparing its verdict and the place it
// reports, then checks the message made from such a place. A text counts as whole when its last
// non-blank line closes a section, or when it has no such line.
TEST(CutSectionFile, ALastLineThatEndsNoSectionIsACut) {
    const struct {
        const char* text;
        bool cut;
        const char* section;
        // Counted from 1, whichever line end is used: the row ending in "include=" stops on its
        // fifth line. It stays 0 for a whole text.
        int line;
    } cases[] = {
        {"[a]\r\nx=1\r\n[/a]\r\n", false, "", 0},
        {"[a]\nx=1\n[/a]\n\n  \n", false, "", 0},
        {"  [/b]", false, "", 0},
        {"", false, "", 0},
        {"\r\n\r\n", false, "", 0},
        {"[a]\r\nx=1\r\n[/a]\r\n[files]\r\ninclude=\"C:\\OLD\\A.K", true, "files", 5},
        {"[a]\nx=1\n", true, "a", 2},
        {"[a]\n[/a]\n[b]", true, "b", 3},
        {"x=1", true, "", 1},
        {"[a]\n[/a", true, "a", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        KvCutSectionFile where;
        EXPECT_EQ(SectionFileIsCut(text.data(), text.size(), where), c.cut);
        EXPECT_EQ(where.Section, c.section);
        EXPECT_EQ(where.Line, c.line);
    }
    std::string abbreviation;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    EXPECT_EQ(CutSectionFileText("/p/a.dsk", {"transfers", 12}),
              "The file '/p/a.dsk' ends inside its section 'transfers' (line 12): it was probably cut short, and "
              "what followed is missing. What could be read was taken.");
    FreeMessageTable();
}

} // namespace
