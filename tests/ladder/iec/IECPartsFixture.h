// A private program folder (so "$(SYSTEM)" is ours), a headless window layer recording the boxes and
// an empty known-part list for every test.
#pragma once

#include "ladder/iec/KvIECGraphicPart.h"
#include "platform/vcl/HeadlessWindowLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class IECPartsTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }
    static void WriteText(const std::string& path, const std::string& text);
    // A header file of the folder with the text; its path.
    std::string Header(const std::string& text, const std::string& name = "h.bih");
    // The list built without a built-in headers file: the 23 operator parts.
    void BuildOperatorsOnly();
    std::vector<std::string> BoxTexts() const;
    std::vector<std::string> Names(int from = 0) const;

    platform::HeadlessWindowLayer layer_;
    std::string dir_;
};
