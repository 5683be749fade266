// The collection templates as stored files carry them: by-value collections of every element type
// the stored formats name, one after another, and a pointer collection whose elements are strings.
// A collection that loads must store back as the bytes it was loaded from.
#include "FuzzSupport.h"

#include "kvutils/KvArchive.h"
#include "kvutils/KvTCollection.h"
#include "kvutils/KvTPtrCollection.h"
#include "platform/win/KvByteOrder.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

struct TextItem {
    std::unique_ptr<char[]> text;
};

class TextItems : public KvTPtrCollection<TextItem> {
public:
    TextItems() : KvTPtrCollection<TextItem>(4, 4, true) {}
    const char* GetStoredClassName() const override { return "TxUsiCollection"; }

    int Serialize(KvArchive& ar) override
    {
        if (int result = StreamableObject::Serialize(ar))
            return result;
        std::int32_t count = -1;
        ar >> count;
        if (ar.Failed() || count < 0)
            return kStreamErrorDamaged;
        for (std::int32_t i = 0; i < count; ++i) {
            auto item = std::make_unique<TextItem>();
            item->text.reset(ar.ReadNewString());
            if (ar.Failed())
                return kStreamErrorDamaged;
            Add(item.release());
        }
        return 0;
    }
};

template <class TYPE, class ARG> void LoadOne(korvel_fuzz::MemFile& file, KvArchive& ar)
{
    const off_t start = file.Position();
    KvTCollection<TYPE, ARG> c(0, 0);
    // A large stored capacity is allocated as claimed (lazily mapped memory outside a sanitizer
    // build); under the sanitizer every such block costs its shadow, so claims above 1 MB are left
    // to the unit tests and the fuzzer spends its time on the layout.
    unsigned char head[4];
    const off_t capacityAt = start + static_cast<off_t>(std::strlen(c.GetStoredClassName()) + 2);
    if (::pread(file.Handle(), head, 4, capacityAt) == 4) {
        const std::int64_t capacity = static_cast<std::int32_t>(KvLoadLE32(head));
        if (capacity * static_cast<std::int64_t>(sizeof(TYPE)) > (1 << 20))
            return;
    }
    if (c.Serialize(ar) != 0) {
        KORVEL_FUZZ_CHECK(c.GetCount() == 0);
        return;
    }
    c.AssertValid();
    KORVEL_FUZZ_CHECK(c.GetCount() <= c.GetSize());
    for (int i = 0; i < c.GetCount(); ++i)
        (void)c[i];
    // Only a small image is stored back: the check is about the layout, not about the size.
    if (c.GetSize() > 4096)
        return;
    const off_t end = file.Position();
    static korvel_fuzz::MemFile copy("korvel-fuzz-collection-copy");
    {
        KvArchive out(copy.Empty(), KvArchive::store | KvArchive::dontClose);
        KORVEL_FUZZ_CHECK(c.Serialize(out) == 0 && !out.Failed());
    }
    std::string stored = copy.Contents();
    std::string loaded(static_cast<std::size_t>(end - start), '\0');
    KORVEL_FUZZ_CHECK(::pread(file.Handle(), loaded.data(), loaded.size(), start) ==
                      static_cast<ssize_t>(loaded.size()));
    // A grow step of -1 means "keep the current one", which a freshly loaded collection has as 0.
    const std::size_t growAt = std::strlen(c.GetStoredClassName()) + 2 + 4;
    if (loaded.size() >= growAt + 4 && loaded.compare(growAt, 4, "\xFF\xFF\xFF\xFF") == 0 && c.GetGrowBy() == 0)
        loaded.replace(growAt, 4, 4, '\0');
    KORVEL_FUZZ_CHECK(stored == loaded);
    if (c.GetGrowBy() > 0 && c.GetGrowBy() * static_cast<std::int64_t>(sizeof(TYPE)) <= (1 << 20) &&
        c.GetCount() < 64)
        c.Add(TYPE{});
}

} // namespace

KORVEL_FUZZ_TARGET
{
    static korvel_fuzz::MemFile file("korvel-fuzz-collection");
    KvArchive ar(file.Load(data, size), KvArchive::load | KvArchive::dontClose);
    for (int step = 0; step < 16 && !ar.Failed(); ++step) {
        unsigned char which = 0;
        ar >> which;
        switch (which % 6) {
        case 0: LoadOne<std::int32_t, std::int32_t&>(file, ar); break;
        case 1: LoadOne<std::int32_t, std::int32_t>(file, ar); break;
        case 2: LoadOne<char, char&>(file, ar); break;
        case 3: LoadOne<std::uint32_t, std::uint32_t&>(file, ar); break;
        case 4: LoadOne<std::int16_t, std::int16_t&>(file, ar); break;
        default: {
            TextItems items;
            items.Serialize(ar);
            break;
        }
        }
    }
    return 0;
}
