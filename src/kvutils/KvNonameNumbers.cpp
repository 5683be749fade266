/*
 * Hands out document numbers from a bit set and turns them into file names and back. TakeName
 * reserves a number through Take and formats it; ReleaseName parses the name again and clears the
 * bit, so both calls need the same extension.
 */
#include "KvNonameNumbers.h"

#include "platform/win/AsciiText.h"

#include <algorithm>

int KvNonameNumbers::Take() {
    // Bit 0 stays clear, because 0 is the answer for "no number free". With 1 and 3 in use, the
    // scan returns 2.
    for (int n = 1; n <= MaxNumber; ++n)
        if (!m_Used.test(static_cast<std::size_t>(n))) {
            m_Used.set(static_cast<std::size_t>(n));
            return n;
        }
    return 0;
}

void KvNonameNumbers::Release(int number) {
    if (number >= 1 && number <= MaxNumber)
        m_Used.reset(static_cast<std::size_t>(number));
}

bool KvNonameNumbers::IsUsed(int number) const {
    return number >= 1 && number <= MaxNumber && m_Used.test(static_cast<std::size_t>(number));
}

std::string KvNonameNumbers::TakeName(const std::string& extension) {
    const int number = Take();
    return number == 0 ? std::string() : NonameFileName(number, extension);
}

bool KvNonameNumbers::ReleaseName(const std::string& name, const std::string& extension) {
    const int number = NonameFileNumber(name, extension);
    if (number < 0)
        return false;
    Release(number);
    return true;
}

std::string NonameFileName(int number, const std::string& extension) {
    return "NONAME" + std::to_string(number) + extension;
}

int NonameFileNumber(const std::string& name, const std::string& extension) {
    constexpr std::string_view prefix = "NONAME";
    // The length test demands at least one digit: "NONAME.pnk" with ".pnk" has 10 characters
    // against 6 + 4 and is refused. It also keeps the length given to substr positive.
    if (name.size() <= prefix.size() + extension.size() || !platform::StartsWithNoCase(name, prefix) ||
        !platform::EndsWithNoCase(name, extension))
        return -1;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    long number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        // Digits no number handed out reaches still make a NONAME name, of no number.
        number = std::min(number * 10 + (c - '0'), 100000L);
    }
    return static_cast<int>(number);
}
