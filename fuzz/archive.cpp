// The binary archive: the stored file chooses, a byte at a time, which typed read comes next, so
// every read of the archive meets every kind of damaged value after every other.
#include "FuzzSupport.h"

#include "kvutils/KvArchive.h"
#include "kvutils/StreamableObject.h"

#include <cstring>
#include <memory>

namespace {

// Gives case 8 something to load through Serialize; the class name is the one thing it overrides.
class Framed : public StreamableObject {
public:
    const char* GetStoredClassName() const override { return "KvSymbolTables"; }
};

// A string read back must store and load again as itself.
void CheckStringRoundTrip(const char* text)
{
    // Static, so one file serves every call; Empty() must therefore clear the previous string
    // before each store.
    static korvel_fuzz::MemFile copy("korvel-fuzz-archive-copy");
    {
        // The inner block destroys the writer before the handle is rewound and read, and dontClose
        // leaves that handle open for the reader.
        KvArchive out(copy.Empty(), KvArchive::store | KvArchive::dontClose);
        out.WriteString(text);
        KORVEL_FUZZ_CHECK(!out.Failed());
    }
    ::lseek(copy.Handle(), 0, SEEK_SET);
    KvArchive in(copy.Handle(), KvArchive::load | KvArchive::dontClose);
    std::unique_ptr<char[]> back(in.ReadNewString());
    KORVEL_FUZZ_CHECK(!in.Failed());
    // A null string must come back null and an empty one non-null; strcmp below runs only when
    // both exist.
    KORVEL_FUZZ_CHECK((text == nullptr) == (back == nullptr));
    if (text && back)
        KORVEL_FUZZ_CHECK(std::strcmp(text, back.get()) == 0);
}

} // namespace

KORVEL_FUZZ_TARGET
{
    static korvel_fuzz::MemFile file("korvel-fuzz-archive");
    KvArchive ar(file.Load(data, size), KvArchive::load | KvArchive::dontClose);
    for (int step = 0; step < 256 && !ar.Failed(); ++step) {
        unsigned char op = 0;
        ar >> op;
        // Remainders 0 to 9 have their own case and 10 falls to the default: a byte of 21 gives
        // 10, one of 255 gives 2.
        switch (op % 11) {
        case 0: {
            char c = 0;
            signed char s = 0;
            bool b = false;
            ar >> c >> s >> b;
            break;
        }
        case 1: {
            std::int16_t a = 0;
            std::uint16_t b = 0;
            ar >> a >> b;
            break;
        }
        case 2: {
            std::int32_t a = 0;
            std::uint32_t b = 0;
            ar >> a >> b;
            break;
        }
        case 3: {
            float f = 0;
            ar >> f;
            break;
        }
        case 4: {
            // Capacities around the stored length, the last one the caller's whole buffer.
            unsigned char capacity = 0;
            ar >> capacity;
            // The sum is an int, so 255 allocates 256 bytes without wrapping, and 0 still
            // allocates one.
            std::unique_ptr<char[]> buffer(new char[capacity + 1]);
            ar.ReadString(capacity ? buffer.get() : nullptr, capacity);
            // With capacity 0 the buffer was never passed and stays uninitialised, so strlen must
            // not touch it. With 5, at most four characters may precede the NUL.
            if (capacity)
                KORVEL_FUZZ_CHECK(std::strlen(buffer.get()) < capacity);
            break;
        }
        case 5: {
            std::unique_ptr<char[]> text(ar.ReadNewString());
            if (!ar.Failed())
                CheckStringRoundTrip(text.get());
            break;
        }
        case 6: {
            unsigned char back = 0;
            ar >> back;
            // Moves back by 0 to 15, so input can be read repeatedly; the loop's 256 steps bound
            // that.
            ar.StepBack(back % 16);
            break;
        }
        case 7: {
            unsigned char n = 0;
            ar >> n;
            char block[256];
            // A byte count reaches at most 255, which fits the block; a short read is accepted.
            KORVEL_FUZZ_CHECK(ar.Read(block, n) <= n);
            break;
        }
        case 8: {
            Framed object;
            // A nonzero result ends this input at once.
            if (object.Serialize(ar) != 0)
                return 0;
            break;
        }
        case 9:
            ar.ReadString(nullptr, 0);
            break;
        default: {
            char small[4];
            ar.ReadString(small, sizeof small);
            KORVEL_FUZZ_CHECK(std::strlen(small) < sizeof small);
            break;
        }
        }
    }
    return 0;
}
