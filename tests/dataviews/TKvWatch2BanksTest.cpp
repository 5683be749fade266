// The bank list: searches without regard to case, menu captions, free hot keys, reset and clear.
#include "dataviews/TKvWatch2Banks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks a bank list: lookup by name and bound file, selection from a menu caption, the search for
// a free hot key, and emptying. Each test fills a list of its own through AddBank, which hands a
// newly allocated bank to the list and returns the pointer only for further filling; no test
// deletes a bank. Expected numbers are positions in the order of adding, and -1 stands for no
// match, no free key or no current bank.
TKvWatch2Collection* AddBank(TKvWatch2Banks& banks, const char* name, int hotKey = -1,
                             const char* bound = "") {
    auto* bank = new TKvWatch2Collection(32, 32, name);
    bank->HotKey = hotKey;
    bank->BoundFile = bound;
    banks.Add(bank);
    return bank;
}

TEST(Watch2Banks, NamesAndBoundFilesAreFoundWithoutRegardToCase) {
    TKvWatch2Banks banks;
    AddBank(banks, "Motors", 1, "/work/Src/Main.kas");
    AddBank(banks, "Valves", 2);
    AddBank(banks, "MOTORS", 3);
    // "Motors" and "MOTORS" both match; the bank added first wins.
    EXPECT_EQ(banks.FindByName("motors"), 0);
    EXPECT_EQ(banks.FindByName("VALVES"), 1);
    // The whole name must match: "Valve" is only the start of "Valves".
    EXPECT_EQ(banks.FindByName("Valve"), -1);
    EXPECT_TRUE(banks.HasBank("valves"));
    EXPECT_FALSE(banks.HasBank("pumps"));
    EXPECT_EQ(banks.FindByBoundFile("/WORK/src/main.KAS"), 0);
    EXPECT_TRUE(banks.HasBoundFile("/work/src/main.kas"));
    EXPECT_FALSE(banks.HasBoundFile("/work/src/other.kas"));
}

TEST(Watch2Banks, MenuCaptionSelectsTheFirstBankOfItsName) {
    TKvWatch2Banks banks;
    AddBank(banks, "Motors");
    AddBank(banks, "Valves");
    AddBank(banks, "VALVES");
    banks.SetCurrentIndex(0);
    EXPECT_EQ(banks.SelectByMenuCaption("&Valves"), 1);
    EXPECT_EQ(banks.GetCurrentIndex(), 1);
    // Ampersands are dropped wherever they stand, so "Mo&to&rs" is compared as "Motors".
    EXPECT_EQ(banks.SelectByMenuCaption("Mo&to&rs"), 0);
    EXPECT_EQ(banks.GetCurrentIndex(), 0);
    // A name read from a file may itself contain "&": its caption no longer matches.
    AddBank(banks, "A&B");
    EXPECT_EQ(banks.SelectByMenuCaption("A&B"), -1);
    EXPECT_EQ(banks.GetCurrentIndex(), 0);
}

TEST(Watch2Banks, FreeHotKeyIsTheLowestUnheldDigit) {
    struct Case {
        std::vector<int> held;
        int free;
    } cases[] = {
        {{}, 1},
        {{1, 2, 4}, 3},
        {{2, 2, 3}, 1},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, -1},
        {{0, 10, -1, 1}, 2}, // keys outside 1 to 9 hold nothing
    };
    for (const Case& c : cases) {
        TKvWatch2Banks banks;
        // Each held key gets its own bank, so duplicates are possible: with 2, 2 and 3 held, 1 is
        // still the lowest free digit.
        for (int key : c.held)
            AddBank(banks, "b", key);
        EXPECT_EQ(banks.GetFreeHotKey(), c.free) << "held " << c.held.size();
    }
}

TEST(Watch2Banks, ResetLeavesOneCurrentEmptyBankAndClearLeavesNone) {
    TKvWatch2Banks banks;
    AddBank(banks, "Motors", 4)->Add(new TKvWatch2Object("R10", 1));
    AddBank(banks, "Valves", 5);
    // The second bank is made current first, so index 0 after the reset shows that the selection
    // moved to the new bank.
    banks.SetCurrentIndex(1);
    banks.ResetToSingleBank("Bank1");
    ASSERT_EQ(banks.GetCount(), 1);
    EXPECT_EQ(banks.GetCurrentIndex(), 0);
    ASSERT_EQ(banks.GetCurrentBank(), banks[0]);
    EXPECT_EQ(banks[0]->Name, "Bank1");
    EXPECT_EQ(banks[0]->HotKey, -1);
    EXPECT_EQ(banks[0]->GetCount(), 0);
    EXPECT_TRUE(banks[0]->BoundFile.empty());
    banks.Clear();
    EXPECT_EQ(banks.GetCount(), 0);
    EXPECT_EQ(banks.GetCurrentIndex(), -1);
    EXPECT_EQ(banks.GetCurrentBank(), nullptr);
}

} // namespace
