// The closed-editors list and its desktop section "closedtextsyneditors".
#include "editor/KvClosedTextEditorCol.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Builds an entry that carries only a file name, leaving the other fields at their defaults. The
// tests hand it to a list with Add, which takes ownership, then check the list directly or send it
// through Stored and LoadFrom to see what survives the desktop text.
std::unique_ptr<KvClosedTextEditorObj> Entry(const std::string& name) {
    auto e = std::make_unique<KvClosedTextEditorObj>();
    e->FileName = name;
    return e;
}

// The list read from a desktop text, the reader in the desktop's lower-case mode.
void LoadFrom(KvClosedTextEditorCol& list, const std::string& text) {
    // Lower-case mode must be on before LoadDsk, since it governs how words are read. Quoted names
    // still have to come back in their own case.
    SectionFileTokenizer in;
    ASSERT_TRUE(in.OpenText(text.data(), text.size()));
    in.GetTokenizer()->LowerCaseMode(true);
    list.LoadDsk(in);
}

std::string Stored(const KvClosedTextEditorCol& list) {
    // The process id keeps test processes running at the same time from writing over each other's
    // file.
    const fs::path path = fs::temp_directory_path() / ("korvel-closed-editors-" + std::to_string(::getpid()));
    {
        // The inner block ends the stream's life, so the file is complete before the tokenizer
        // opens it by path.
        KvOFStream out(path.string());
        list.StoreDsk(out);
    }
    SectionFileTokenizer in(path.string());
    const std::string text(in.GetImage()->GetText(), static_cast<std::size_t>(in.GetImage()->GetLength()));
    fs::remove(path);
    return text;
}

TEST(ClosedTextEditors, SectionReadsBackEqualNamesInTheirCase) {
    KvClosedTextEditorCol list;
    auto a = Entry("/Work/Line 1/Main.KAS");
    a->CaretLine = 12;
    a->CaretColumn = 7;
    a->BlockBeginLine = 3;
    a->BlockBeginColumn = 2;
    a->BlockEndLine = 4;
    a->BlockEndColumn = 9;
    a->Bookmarks[1] = {5, 10};
    a->Bookmarks[5] = {1, 20};
    // The time is stored as two 32-bit numbers, low half first: 0x4B5C6D7E is 1264348542 and
    // 0x01DB2F3A is 31141690.
    a->FileTime = 0x01DB2F3A4B5C6D7Eull;
    a->SwitchToGraphics = true;
    // The comparison copy has to be taken before the move, because Add leaves `a` empty.
    const KvClosedTextEditorObj first = *a;
    list.Add(std::move(a));
    list.Add(Entry("b.txt"));
    const KvClosedTextEditorObj second = list.At(1);
    const std::string text = Stored(list);
    EXPECT_NE(text.find("txsyned=\"/Work/Line 1/Main.KAS\",12,7,3,2,4,9,1264348542,31141690,0,0,5,10"),
              std::string::npos)
        << text;

    KvClosedTextEditorCol back;
    LoadFrom(back, text);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.At(0), first);
    EXPECT_EQ(back.At(1), second);
    EXPECT_EQ(back.GetFileName(1), "b.txt");
    EXPECT_EQ(back.GetFileName(2), "") << "index equal to the count";
}

TEST(ClosedTextEditors, NamesTheQuotedFormCannotCarryAreLeftOut) {
    KvClosedTextEditorCol list;
    // A quote, a line break or a length of 255 keeps a name out of the section; 254 characters is
    // the longest that comes back.
    list.Add(Entry("say \"hi\".txt"));
    list.Add(Entry(std::string(255, 'n')));
    list.Add(Entry("two\nlines.txt"));
    list.Add(Entry(std::string(254, 'k')));
    list.Add(Entry("Kept.txt"));
    KvClosedTextEditorCol back;
    LoadFrom(back, Stored(list));
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetFileName(0), std::string(254, 'k'));
    EXPECT_EQ(back.GetFileName(1), "Kept.txt");
}

TEST(ClosedTextEditors, ShortLinesAndMissingSection) {
    KvClosedTextEditorCol list;
    list.Add(Entry("left over"));
    // Loading replaces the contents, so even a text without the section drops "left over".
    LoadFrom(list, "[other]\r\ntxsyned=\"x\",1,1\r\n[/other]\r\n");
    EXPECT_EQ(list.GetCount(), 0) << "no section: an empty list";

    // The first line stops after the block and the second inside a bookmark pair. The third names
    // A.kas in another case and is ignored, so on loading the first line wins.
    LoadFrom(list, "[closedtextsyneditors]\r\ntxsyned=\"A.kas\",5,6,1,2,3,4\r\n"
                   "txsyned=\"B.kas\",5,6,1,2,3,4,10,0,3,4,7\r\ntxsyned=\"a.KAS\",9\r\n"
                   "[/closedtextsyneditors]\r\n");
    ASSERT_EQ(list.GetCount(), 2) << "a second line of the same file adds nothing";
    KvClosedTextEditorObj cut;
    cut.FileName = "A.kas";
    cut.CaretLine = 5;
    cut.CaretColumn = 6;
    cut.BlockBeginLine = 1;
    cut.BlockBeginColumn = 2;
    cut.BlockEndLine = 3;
    cut.BlockEndColumn = 4;
    EXPECT_EQ(list.At(0), cut) << "no bookmarks, no graphic page";
    EXPECT_EQ(list.At(1).FileTime, 10u);
    EXPECT_EQ(list.At(1).Bookmarks[0], (KvClosedTextEditorObj::Bookmark{3, 4}));
    EXPECT_EQ(list.At(1).Bookmarks[1], (KvClosedTextEditorObj::Bookmark{7, 0})) << "a missing number is 0";
    EXPECT_FALSE(list.At(1).SwitchToGraphics);
}

TEST(ClosedTextEditors, OneEntryPerFileFoundWithoutRegardToCase) {
    KvClosedTextEditorCol list;
    list.Add(Entry("/w/Main.kas"));
    list.Add(Entry("/w/other.kas"));
    // Adding works the other way round from loading: the older entry at index 0 is dropped and the
    // new one goes to the end.
    list.Add(Entry("/W/MAIN.KAS"));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetFileName(1), "/W/MAIN.KAS") << "the newer one, last";
    EXPECT_EQ(list.FindByName("/w/main.kas"), 1);
    auto taken = list.TakeOut(1);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(list.GetCount(), 1);
    list.RemoveByName("/W/Other.KAS");
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.TakeOut(0), nullptr);
}

} // namespace
