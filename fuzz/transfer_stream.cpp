// A transfer postprocessor's output: whatever the bytes, the records keep their limits and the
// stream ends without reading past its input.
#include "FuzzSupport.h"

#include "options/KvTransferStream.h"

KORVEL_FUZZ_TARGET
{
    std::size_t pos = 0;
    bool ended = false;
    KvTransferStream stream([&](std::uint8_t& byte) {
        KORVEL_FUZZ_CHECK(!ended); // not asked again once the input has ended
        if (pos == size) {
            ended = true;
            return false;
        }
        byte = data[pos++];
        return true;
    });
    std::size_t count = 0;
    stream.ReadPostprocessorOutput([&](KvTransferMessage&& m) {
        ++count;
        KORVEL_FUZZ_CHECK(m.fileName.size() <= KvTransferStream::kMaxFileName);
        KORVEL_FUZZ_CHECK(m.intro.size() <= KvTransferStream::kMaxIntro);
        KORVEL_FUZZ_CHECK(m.text.size() <= KvTransferStream::kMaxText);
        KORVEL_FUZZ_CHECK(m.fileName.find('\0') == std::string::npos);
        KORVEL_FUZZ_CHECK(m.intro.find('\0') == std::string::npos);
        KORVEL_FUZZ_CHECK(m.text.find('\0') == std::string::npos);
    });
    // Every record takes at least its lead byte.
    KORVEL_FUZZ_CHECK(count <= size);
    KORVEL_FUZZ_CHECK(pos <= size);
    return 0;
}
