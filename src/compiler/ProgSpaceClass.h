// The held image of the compiled program (one of the compile results).
#pragma once

#include "ProgSpaceStr.h"
#include "kvutils/StreamableObject.h"

#include <cstdint>

class ProgSpaceClass : public StreamableObject {
public:
    static constexpr const char* kClassName = "ProgSpaceClass";

    ProgSpaceClass();
    ~ProgSpaceClass() override;

    const char* GetStoredClassName() const override { return kClassName; }

    void Clear();
    void SetImage(std::uint32_t length, const std::uint8_t* tableSpace);
    const std::uint8_t* GetIdBlock() const;
    // A letter other than 0 is translated; with 0 the type of the held image (-1: none, word 9
    // outside the image, or, when asked, a bad header CRC).
    int GetCpmType(char letter, bool checkCrc) const;

    std::uint32_t GetLength() const { return m_nLength; }
    static ProgSpaceStr* GetProgSpace() { return m_pProgSpace; }

private:
    std::uint32_t m_nLength = 0;
    static ProgSpaceStr* m_pProgSpace;
};
