// The relay tests' set-up: the English message table, both instruction tables loaded from the
// program's resources, an empty compiler symbol table, and message boxes answered by the test.
#pragma once

#include "ladder/relay/KvRelayInstrSet.h"
#include "platform/vcl/HeadlessWindowLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class RelayTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    KvRelayInstrSet& Basic() { return *RelayInstrSetBasic(); }
    KvRelayInstrSet& Extended() { return *RelayInstrSetExtended(); }
    // Every box from now on gets this answer; the texts asked are collected.
    void AnswerBoxes(int answer);
    std::vector<std::string> AskedTexts() const;

    static std::string DataPath(const std::string& name);
    // Compares a diagram dump with "<name>.dump" beside the sources; a missing file is written to
    // the test binary's folder for review.
    static void ExpectDump(const std::string& name, const std::string& actual);
    static std::string ReadFile(const std::string& path);
    void ClearBoxes() { m_Layer.ClearBoxes(); }

private:
    platform::HeadlessWindowLayer m_Layer;
};
