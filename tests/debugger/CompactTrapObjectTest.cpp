// Which stored traps the desktop line can carry as they stand.
#include "debugger/KvCompactTrapObject.h"

#include <gtest/gtest.h>

namespace {

TEST(CompactTrapObject, TheDesktopLineCarriesOnlyTextsThatReadBackAsTheyStand) {
    struct Row {
        std::string file, variable;
        std::vector<std::string> names;
        bool storable;
    };
    // 254 bytes is the longest text that passes; one more makes the row fail. Joined names share
    // the limit and cost one byte for each separator: 127 + 1 + 126 = 254 passes, 127 + 1 + 127 =
    // 255 does not.
    const std::string longest(254, 'n');
    const Row rows[] = {
        {"/Work/Line 1/Pou.ST", "Counter", {"Main", "Fb1"}, true},
        {longest, "", {longest}, true},
        {longest + "x", "", {}, false},
        {"say\"hi\".st", "", {}, false},
        {"a.st", "A\rB", {}, false},
        {"a.st", "A'B", {}, true}, // inside double quotes an apostrophe is text
        {"a.st", "", {"Main", "A|B"}, false},
        {"a.st", "", {std::string(127, 'a'), std::string(126, 'b')}, true},
        {"a.st", "", {std::string(127, 'a'), std::string(127, 'b')}, false}, // joined 255 bytes
        {"a\n.st", "", {}, false},
    };
    for (const Row& r : rows) {
        KvCompactTrapObject trap;
        trap.FileName = r.file;
        trap.VariableText = r.variable;
        // A row without names leaves the list unset, which is a different state from a list that
        // is present and empty.
        if (!r.names.empty()) {
            trap.ContextNames.emplace();
            for (const std::string& name : r.names)
                trap.ContextNames->push_back({name, 1});
        }
        EXPECT_EQ(CanStoreCompactTrapObject(trap), r.storable) << r.file.substr(0, 20) << " " << r.variable;
    }
    // A fresh trap in which only the second value's text is bad, so the refusal can come from no
    // other field.
    KvCompactTrapObject trap;
    trap.Value2Text = "x\"";
    EXPECT_FALSE(CanStoreCompactTrapObject(trap));
}

} // namespace
