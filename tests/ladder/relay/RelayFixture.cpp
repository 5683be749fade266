/*
 * Sets up the message table, relay tables and compile results around each test, and compares dumps
 * with expected files. Message boxes are answered by a responder, so no test waits for a user.
 */
#include "RelayFixture.h"

#include "compiler/CompileResults.h"
#include "kvutils/KvMsgTable.h"

#include <fstream>
#include <sstream>

void RelayTest::SetUp() {
    std::string abbreviation;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    std::string error;
    ASSERT_TRUE(LoadRelayTables(std::string(KORVEL_RESOURCES_DIR) + "/RelayInstrSets.txt", error)) << error;
    NewCompileResults();
    // Boxes are cancelled unless a test calls AnswerBoxes with another answer.
    AnswerBoxes(IDCANCEL);
}

void RelayTest::TearDown() {
    FreeCompileResults();
    FreeRelayTables();
    FreeMessageTable();
}

void RelayTest::AnswerBoxes(int answer) {
    m_Layer.SetResponder([answer](HWND, const std::string&, const std::string&, UINT) { return answer; });
}

std::vector<std::string> RelayTest::AskedTexts() const {
    std::vector<std::string> texts;
    for (const auto& record : m_Layer.Boxes())
        texts.push_back(record.text);
    return texts;
}

std::string RelayTest::DataPath(const std::string& name) {
    return std::string(KORVEL_TEST_DATA_DIR) + "/ladder/relay/" + name;
}

std::string RelayTest::ReadFile(const std::string& path) {
    // Binary mode keeps line ends as stored. A file that can't be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void RelayTest::ExpectDump(const std::string& name, const std::string& actual) {
    const std::string expected = ReadFile(DataPath(name + ".dump"));
    // Without an expected dump the actual one is written to the binary directory, and the
    // comparison below still fails unless both are empty.
    if (expected.empty())
        std::ofstream(std::string(KORVEL_TEST_BINARY_DIR) + "/" + name + ".dump") << actual;
    EXPECT_EQ(actual, expected) << name << ":\n" << actual;
}
