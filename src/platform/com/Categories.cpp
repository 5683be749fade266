/*
 * Keeps component categories in the registry and answers queries about them through one COM object
 * that both registers and informs. Nothing is cached: every call builds key paths from GUIDs and
 * reads or writes the registry through comreg. Queries collect their results in a vector and hand
 * it to a SnapshotEnum, so later registry changes do not affect an enumerator already given out.
 * Clients reach the manager through the class factory at the end, which CoGetClassObject returns
 * for its CLSID.
 */
#include "Categories.h"

#include "BStr.h"
#include "ClassObjects.h"
#include "ComInternal.h"
#include "ComRegistry.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using platform::ComPtr;
namespace comreg = platform::comreg;

// The count that switches a category test off, as opposed to 0, which means an empty list.
constexpr ULONG kAny = static_cast<ULONG>(-1);

// Enumerates a snapshot taken when it was made.
template <class IEnum, class T> class SnapshotEnum final : public platform::ComObject<IEnum> {
public:
    // Clone passes its own position here, so the copy goes on from the same place.
    explicit SnapshotEnum(std::vector<T> items, std::size_t pos = 0) : items_(std::move(items)), pos_(pos) {}

    // Copies up to celt items and moves the position past them. With 2 items left and celt 3 it
    // stores 2, reports 2 and returns S_FALSE; the next call stores none.
    HRESULT Next(ULONG celt, T* rgelt, ULONG* pceltFetched) override {
        // Without pceltFetched a caller could not learn of a partial result, so null is accepted
        // only for a single item, where the return code tells enough.
        if (!rgelt || (!pceltFetched && celt != 1))
            return E_INVALIDARG;
        ULONG n = 0;
        while (n < celt && pos_ < items_.size())
            rgelt[n++] = items_[pos_++];
        if (pceltFetched)
            *pceltFetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        // The position never passes the end, so this subtraction cannot wrap below zero.
        const std::size_t left = items_.size() - pos_;
        pos_ += std::min<std::size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }
    // The clone gets its own copy of the items, and Detach passes its reference to the caller.
    HRESULT Clone(IEnum** ppenum) override {
        if (!ppenum)
            return E_INVALIDARG;
        *ppenum = platform::MakeComObject<SnapshotEnum>(items_, pos_).Detach();
        return S_OK;
    }

private:
    std::vector<T> items_;
    std::size_t pos_;
};

// Lowercase hexadecimal without prefix or padding: 0x409 becomes "409". Eight digits and the
// terminator fit the buffer.
std::string LocaleValueName(LCID lcid) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", lcid);
    return buf;
}

std::string CategoryKey(const CATID& catid) {
    return "Component Categories\\" + platform::GuidToString(catid);
}

std::string ClassCategoriesKey(const CLSID& clsid, bool required) {
    return "CLSID\\" + platform::GuidToString(clsid) +
           (required ? "\\Required Categories" : "\\Implemented Categories");
}

// Subkeys whose names are not GUIDs are passed over. The length of 38 is that of the braced form:
// 36 characters and two braces.
std::vector<GUID> GuidSubKeys(const std::string& key) {
    std::vector<GUID> ids;
    for (const std::string& name : comreg::SubKeys(key)) {
        GUID g{};
        if (name.size() == 38 && platform::ParseGuid(name, g))
            ids.push_back(g);
    }
    return ids;
}

// The text for the locale, else the first text the category has.
bool CategoryText(const CATID& catid, LCID lcid, std::string& text, LCID& found) {
    const std::string key = CategoryKey(catid);
    if (auto t = comreg::ReadString(key, LocaleValueName(lcid))) {
        text = *t;
        found = lcid;
        return true;
    }
    // No text for the wanted locale, so take the first readable one in the order ValueNames gives.
    // Names that do not start as a hexadecimal number, such as the empty name of a default value,
    // are not locales.
    for (const std::string& name : comreg::ValueNames(key)) {
        unsigned long v = 0;
        if (std::sscanf(name.c_str(), "%lx", &v) != 1)
            continue;
        if (auto t = comreg::ReadString(key, name)) {
            text = *t;
            // Tells the caller which locale the text really belongs to, as it may differ from the
            // one asked for.
            found = static_cast<LCID>(v);
            return true;
        }
    }
    return false;
}

bool Contains(const std::vector<GUID>& ids, const GUID& g) {
    return std::find(ids.begin(), ids.end(), g) != ids.end();
}

// Both tests must pass. A class implementing A and B and requiring C matches impl {A} with req
// {C}, but fails with req {} because C is not offered. A cImpl of 0 matches no class, since no
// listed category can be found, while a cReq of 0 matches the classes that require nothing.
bool IsOfCategories(const CLSID& clsid, ULONG cImpl, const CATID* impl, ULONG cReq, const CATID* req) {
    if (cImpl != kAny) {
        const std::vector<GUID> has = GuidSubKeys(ClassCategoriesKey(clsid, false));
        bool any = false;
        for (ULONG i = 0; i < cImpl && !any; ++i)
            any = Contains(has, impl[i]);
        if (!any)
            return false;
    }
    if (cReq != kAny) {
        // The loop runs over what the class requires, not over what the caller offers, so surplus
        // offers do no harm.
        for (const GUID& needed : GuidSubKeys(ClassCategoriesKey(clsid, true))) {
            bool offered = false;
            for (ULONG i = 0; i < cReq && !offered; ++i)
                offered = req[i] == needed;
            if (!offered)
                return false;
        }
    }
    return true;
}

HRESULT FromWin32(LONG e) {
    return e == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(e);
}

class CComponentCategoriesMgr final : public platform::ComObject<ICatRegister, ICatInformation> {
public:
    // Writes one description per category and locale, so registering a category again under
    // another locale adds a text beside the first. The first failure ends the call, and records
    // written before it stay.
    HRESULT RegisterCategories(ULONG cCategories, CATEGORYINFO rgCategoryInfo[]) override {
        if (cCategories && !rgCategoryInfo)
            return E_INVALIDARG;
        for (ULONG i = 0; i < cCategories; ++i) {
            const CATEGORYINFO& info = rgCategoryInfo[i];
            std::size_t len = 0;
            // The array may be filled to its last character without a terminator, so the search
            // stops at its size.
            while (len < 128 && info.szDescription[len])
                ++len;
            const std::string text = platform::Utf16ToUtf8(std::u16string_view(info.szDescription, len));
            if (const HRESULT hr =
                    FromWin32(comreg::WriteString(CategoryKey(info.catid), LocaleValueName(info.lcid), text));
                FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    // Removes only the category records with their texts; the marks under the classes are separate
    // keys and stay.
    HRESULT UnRegisterCategories(ULONG cCategories, CATID rgcatid[]) override {
        if (cCategories && !rgcatid)
            return E_INVALIDARG;
        for (ULONG i = 0; i < cCategories; ++i)
            if (const HRESULT hr = FromWin32(comreg::DeleteTree(CategoryKey(rgcatid[i]))); FAILED(hr))
                return hr;
        return S_OK;
    }
    HRESULT RegisterClassImplCategories(REFCLSID rclsid, ULONG c, CATID ids[]) override {
        return Mark(rclsid, false, c, ids, true);
    }
    HRESULT UnRegisterClassImplCategories(REFCLSID rclsid, ULONG c, CATID ids[]) override {
        return Mark(rclsid, false, c, ids, false);
    }
    HRESULT RegisterClassReqCategories(REFCLSID rclsid, ULONG c, CATID ids[]) override {
        return Mark(rclsid, true, c, ids, true);
    }
    HRESULT UnRegisterClassReqCategories(REFCLSID rclsid, ULONG c, CATID ids[]) override {
        return Mark(rclsid, true, c, ids, false);
    }

    HRESULT EnumCategories(LCID lcid, IEnumCATEGORYINFO** out) override {
        if (!out)
            return E_INVALIDARG;
        std::vector<CATEGORYINFO> infos;
        for (const GUID& catid : GuidSubKeys("Component Categories")) {
            CATEGORYINFO info{};
            info.catid = catid;
            info.lcid = lcid;
            std::string text;
            // The result is ignored on purpose of the listing: a category without text still
            // appears, with an empty description and the locale asked for.
            CategoryText(catid, lcid, text, info.lcid);
            const std::u16string wide = platform::Utf8ToUtf16(text);
            // One of the 128 characters is kept for the terminator, so longer texts are cut to
            // 127.
            const std::size_t n = std::min<std::size_t>(wide.size(), 127);
            std::copy_n(wide.begin(), n, info.szDescription);
            info.szDescription[n] = 0;
            infos.push_back(info);
        }
        *out =
            platform::MakeComObject<SnapshotEnum<IEnumCATEGORYINFO, CATEGORYINFO>>(std::move(infos)).Detach();
        return S_OK;
    }
    HRESULT GetCategoryDesc(REFCATID rcatid, LCID lcid, LPOLESTR* pszDesc) override {
        if (!pszDesc)
            return E_INVALIDARG;
        *pszDesc = nullptr;
        // Checked first, because CategoryText fails alike for an unknown category and for one
        // without texts.
        if (!comreg::KeyExists(CategoryKey(rcatid)))
            return CAT_E_CATIDNOEXIST;
        std::string text;
        LCID found = 0;
        if (!CategoryText(rcatid, lcid, text, found))
            return CAT_E_NODESCRIPTION;
        *pszDesc = platform::CoTaskOleStrFromUtf8(text);
        return *pszDesc ? S_OK : E_OUTOFMEMORY;
    }
    // Tests every class under CLSID, with registry reads for each one, so the cost grows with the
    // number of registered classes. A null list is accepted only with a count of 0 or kAny.
    HRESULT EnumClassesOfCategories(ULONG cImpl, const CATID impl[], ULONG cReq, const CATID req[],
                                    IEnumGUID** out) override {
        if (!out || (cImpl && cImpl != kAny && !impl) || (cReq && cReq != kAny && !req))
            return E_INVALIDARG;
        std::vector<GUID> classes;
        for (const GUID& clsid : GuidSubKeys("CLSID"))
            if (IsOfCategories(clsid, cImpl, impl, cReq, req))
                classes.push_back(clsid);
        *out = platform::MakeComObject<SnapshotEnum<IEnumGUID, GUID>>(std::move(classes)).Detach();
        return S_OK;
    }
    HRESULT IsClassOfCategories(REFCLSID rclsid, ULONG cImpl, const CATID impl[], ULONG cReq,
                                const CATID req[]) override {
        if ((cImpl && cImpl != kAny && !impl) || (cReq && cReq != kAny && !req))
            return E_INVALIDARG;
        return IsOfCategories(rclsid, cImpl, impl, cReq, req) ? S_OK : S_FALSE;
    }
    HRESULT EnumImplCategoriesOfClass(REFCLSID rclsid, IEnumGUID** out) override {
        return EnumOfClass(rclsid, false, out);
    }
    HRESULT EnumReqCategoriesOfClass(REFCLSID rclsid, IEnumGUID** out) override {
        return EnumOfClass(rclsid, true, out);
    }

private:
    // Shared by the four class methods: required picks the list, and add chooses between creating
    // and deleting a subkey per category. A failure stops the loop and leaves earlier changes in
    // place.
    HRESULT Mark(REFCLSID clsid, bool required, ULONG count, CATID ids[], bool add) {
        if (count && !ids)
            return E_INVALIDARG;
        const std::string base = ClassCategoriesKey(clsid, required);
        for (ULONG i = 0; i < count; ++i) {
            const std::string key = base + "\\" + platform::GuidToString(ids[i]);
            if (const HRESULT hr = FromWin32(add ? comreg::CreateKey(key) : comreg::DeleteTree(key));
                FAILED(hr))
                return hr;
        }
        // An emptied list goes with its key, as nothing else lives there.
        if (!add && comreg::SubKeys(base).empty() && comreg::ValueNames(base).empty())
            comreg::DeleteTree(base);
        return S_OK;
    }
    // A class without the key gives an enumerator over whatever SubKeys finds there, not a
    // separate error for an unknown class.
    HRESULT EnumOfClass(REFCLSID clsid, bool required, IEnumGUID** out) {
        if (!out)
            return E_INVALIDARG;
        *out = platform::MakeComObject<SnapshotEnum<IEnumGUID, GUID>>(
                   GuidSubKeys(ClassCategoriesKey(clsid, required)))
                   .Detach();
        return S_OK;
    }
};

} // namespace

namespace platform::comimpl {

// The factory is made on the first call and kept in a static. It creates a new manager for each
// request, and the manager can be shared or separate without difference, as its state is all in
// the registry.
HRESULT GetCategoriesManagerClass(REFIID riid, void** ppv) {
    static auto* factory = new BuiltInClassFactory([](REFIID iid, void** out) {
        return platform::MakeComObject<CComponentCategoriesMgr>()->QueryInterface(iid, out);
    });
    return factory->QueryInterface(riid, ppv);
}

} // namespace platform::comimpl
