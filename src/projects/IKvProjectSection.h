// An owner of a section of the project file or of the group options file. Each owner writes its
// own section and finds it by name when reading, so the order in the file does not matter.
#pragma once

#include <string>

class KvOFStream;
class SectionFileTokenizer;

class IKvProjectSection {
public:
    virtual ~IKvProjectSection() = default;
    virtual void WriteSection(KvOFStream& out) = 0;
    // A missing section leaves the owner's values as they were (apart from its own defaults).
    virtual void ReadSection(SectionFileTokenizer& in) = 0;
    // The section's name, when the owner tells it: a registered owner of the same name replaces it.
    virtual std::string GetSectionName() const { return {}; }
};
