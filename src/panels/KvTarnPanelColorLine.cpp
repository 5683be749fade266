/*
 * Holds a line's colours in two parallel buffers of equal length. GetCount looks at the foreground
 * buffer alone, so the constructor and Grow must size both together. SetColors grows the line
 * before writing, while reading outside it returns 0 and changes nothing.
 */
#include "KvTarnPanelColorLine.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace {
const char* const kNoMemory = "Not enougth memory for color buffer.";
}

KvTarnPanelColorLine::KvTarnPanelColorLine(int count) {
    if (count > 0) {
        m_Foreground.assign(static_cast<std::size_t>(count), PanelSilver);
        m_Background.assign(static_cast<std::size_t>(count), PanelBlack);
    }
}

std::uint32_t KvTarnPanelColorLine::GetForeground(int column) const {
    return column >= 0 && column < GetCount() ? m_Foreground[static_cast<std::size_t>(column)] : 0;
}

std::uint32_t KvTarnPanelColorLine::GetBackground(int column) const {
    return column >= 0 && column < GetCount() ? m_Background[static_cast<std::size_t>(column)] : 0;
}

void KvTarnPanelColorLine::Grow(int count) {
    if (count <= GetCount())
        return;
    try {
        // Both or neither: a half-grown pair would break the one count of the line.
        std::vector<std::uint32_t> foreground(m_Foreground), background(m_Background);
        foreground.resize(static_cast<std::size_t>(count), PanelSilver);
        background.resize(static_cast<std::size_t>(count), PanelBlack);
        // Swapping cannot fail, so the line changes only after both copies have their full size.
        m_Foreground.swap(foreground);
        m_Background.swap(background);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(kNoMemory);
    } catch (const std::length_error&) {
        throw std::runtime_error(kNoMemory);
    }
}

void KvTarnPanelColorLine::SetColors(int first, std::uint32_t foreground, int n, std::uint32_t background) {
    if (first < 0 || n <= 0)
        return;
    // Tested by subtraction because first + n could overflow: 2147483640 with n = 10 exceeds the
    // limit of 2147483637 and throws.
    if (first > std::numeric_limits<int>::max() - n)
        throw std::runtime_error(kNoMemory);
    Grow(first + n);
    for (int i = first; i < first + n; ++i) {
        m_Foreground[static_cast<std::size_t>(i)] = foreground;
        m_Background[static_cast<std::size_t>(i)] = background;
    }
}
