// The registry hive file: a hive that parses must format to text that parses to the same hive, and
// formats again to the same text.
#include "FuzzSupport.h"

#include "platform/win/RegistryFile.h"

#include <string>

using namespace platform::regfile;

// The low bit of the first byte picks the root key and the remaining bytes are the text. Both
// parses and both formats get that same root, so any difference between the two hives comes from
// the round trip.
KORVEL_FUZZ_TARGET
{
    if (size == 0)
        return 0;
    const std::string root = (data[0] & 1) ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    HiveData hive;
    std::string reason;
    if (!Parse(text, root, hive, reason)) {
        // A refused text must give a reason and leave no keys, even when the fault comes after
        // keys that parsed well.
        KORVEL_FUZZ_CHECK(!reason.empty());
        KORVEL_FUZZ_CHECK(hive.keys.empty());
        return 0;
    }
    const std::string formatted = Format(hive, root);
    HiveData again;
    reason.clear();
    KORVEL_FUZZ_CHECK(Parse(formatted, root, again, reason));
    KORVEL_FUZZ_CHECK(Format(again, root) == formatted);
    KORVEL_FUZZ_CHECK(again.keys.size() == hive.keys.size());
    for (const auto& [path, key] : hive.keys) {
        // With the key counts equal, finding each path of the first hive in the second shows that
        // both hold the same keys.
        auto it = again.keys.find(path);
        KORVEL_FUZZ_CHECK(it != again.keys.end());
        // Keeps the end iterator from being dereferenced below.
        if (it == again.keys.end())
            continue;
        KORVEL_FUZZ_CHECK(it->second.values.size() == key.values.size());
        // Values are compared by position, so their order must survive too. Both sizes bound the
        // index.
        for (std::size_t i = 0; i < key.values.size() && i < it->second.values.size(); ++i) {
            KORVEL_FUZZ_CHECK(it->second.values[i].name == key.values[i].name);
            KORVEL_FUZZ_CHECK(it->second.values[i].type == key.values[i].type);
            KORVEL_FUZZ_CHECK(it->second.values[i].data == key.values[i].data);
        }
    }
    return 0;
}
