// An object made agile: it aggregates the free-threaded marshaler and hands IMarshal to it.
#pragma once

#include "platform/com/Com.h"

namespace agileobject {

template <class Base> class Agile : public Base {
public:
    Agile() { CoCreateFreeThreadedMarshaler(this->Identity(), marshaler_.GetAddressOf()); }

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMarshal && marshaler_)
            return marshaler_->QueryInterface(riid, ppv);
        return E_NOINTERFACE;
    }

private:
    platform::ComPtr<IUnknown> marshaler_;
};

} // namespace agileobject
