/*
 * Holds the program image in one static ProgSpaceStr, while each object keeps the valid length.
 * Length 0 means no program is held, though the image bytes stay as they were. SetImage copies no
 * image bytes: the caller fills the image first, header in memory order, because attaching the
 * table space reads its size from word 19.
 */
#include "ProgSpaceClass.h"

#include "CpmOptions.h"

ProgSpaceStr* ProgSpaceClass::m_pProgSpace = nullptr;

ProgSpaceClass::ProgSpaceClass()
{
    delete m_pProgSpace;
    m_pProgSpace = new ProgSpaceStr;
}

ProgSpaceClass::~ProgSpaceClass()
{
    delete m_pProgSpace;
    m_pProgSpace = nullptr;
}

void ProgSpaceClass::Clear()
{
    m_pProgSpace->AttachExtraData(nullptr);
    m_nLength = 0;
}

void ProgSpaceClass::SetImage(std::uint32_t length, const std::uint8_t* tableSpace)
{
    m_nLength = length > kProgramImageSize ? static_cast<std::uint32_t>(kProgramImageSize) : length;
    if (tableSpace)
        m_pProgSpace->AttachExtraData(tableSpace);
}

const std::uint8_t* ProgSpaceClass::GetIdBlock() const
{
    return m_nLength ? m_pProgSpace->GetIdBlock() : nullptr;
}

int ProgSpaceClass::GetCpmType(char letter, bool checkCrc) const
{
    if (letter != 0)
        return GetCpmTypeOfLetter(letter);
    if (m_nLength == 0)
        return -1;
    // With word 9 at 100 the letter is byte 102, so the held length must be at least 103.
    std::uint32_t at = std::uint32_t(m_pProgSpace->Word(9)) + 2;
    if (at >= m_nLength)
        return -1;
    if (checkCrc && !CheckProgramHeaderCrc(m_pProgSpace->image))
        return -1;
    return GetCpmTypeOfLetter(static_cast<char>(m_pProgSpace->image[at]));
}
