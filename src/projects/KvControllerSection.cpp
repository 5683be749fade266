#include "KvControllerSection.h"

#include "PlcProjectFile.h"
#include "plccomm/TPlcClass.h"

void RegisterControllerSection(TPlcClass* controller) {
    if (controller == nullptr) {
        UnregisterSectionOwner("plcwusb");
        return;
    }
    RegisterSectionOwner("plcwusb", {[controller](KvOFStream& out) { controller->write(out); },
                                     [controller](SectionFileTokenizer& in) { controller->read(in); }});
}
