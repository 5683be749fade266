// An owner of a section of the project file or of the group options file. Each owner writes its
// own section and finds it by name when reading, so the order in the file does not matter.
#pragma once

class KvOFStream;
class SectionFileTokenizer;

class IKvProjectSection {
public:
    virtual ~IKvProjectSection() = default;
    virtual void WriteSection(KvOFStream& out) = 0;
    // A missing section leaves the owner's values as they were (apart from its own defaults).
    virtual void ReadSection(SectionFileTokenizer& in) = 0;
};
