/*
 * Keeps a list of module library names with their numbers and archives it as a count followed by
 * one record for each module. Loading replaces the present content and checks the count against
 * the bytes left before it reads a record.
 */
#include "TxUsiCollection.h"

#include "kvutils/KvArchive.h"

#include <cstdint>
#include <memory>

int TxUsiObject::Serialize(KvArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteString(name);
        ar << static_cast<std::int32_t>(number);
        return 0;
    }
    char* text = ar.ReadNewString();
    std::int32_t n = -1;
    ar >> n;
    name = text ? text : "";
    delete[] text;
    number = n;
    return ar.Failed() ? kStreamErrorDamaged : 0;
}

void TxUsiCollection::AddModule(const std::string& path, int number)
{
    auto o = std::make_unique<TxUsiObject>();
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // A dot counts only after the last slash: "a/mod.src" gives "a/mod.dll", but "a.b/mod" keeps
    // its folder and gives "a.b/mod.dll".
    o->name = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(0, dot) : path;
    o->name += ".dll";
    o->number = number;
    Add(o.release());
}

int TxUsiCollection::Serialize(KvArchive& ar)
{
    if (int result = StreamableObject::Serialize(ar))
        return result;
    if (ar.IsStoring()) {
        ar << static_cast<std::int32_t>(GetCount());
        for (int i = 0; i < GetCount(); ++i)
            (*this)[i]->Serialize(ar);
        return 0;
    }
    RemoveAll();
    std::int32_t count = 0;
    ar >> count;
    // every record holds at least its length and number
    if (ar.Failed() || count < 0 || (ar.RemainingBytes() && std::uint64_t(count) * 8 > ar.RemainingBytes()))
        return kStreamErrorDamaged;
    for (std::int32_t i = 0; i < count; ++i) {
        auto o = std::make_unique<TxUsiObject>();
        if (int rc = o->Serialize(ar)) {
            // A damaged record empties the list, so a partly read one is not left behind.
            RemoveAll();
            return rc;
        }
        Add(o.release());
    }
    return 0;
}
