/*
 * Ties one controller object to the project file's "plcwusb" section through a write and a read
 * callback that forward to it, or withdraws them for null.
 */
#include "KvControllerSection.h"

#include "KvProject.h"
#include "PlcProjectFile.h"
#include "plccomm/TPlcClass.h"

// The callbacks keep the bare pointer, so call this with null before the registered controller is
// destroyed.
void RegisterControllerSection(TPlcClass* controller) {
    if (controller == nullptr) {
        UnregisterSectionOwner("plcwusb");
        return;
    }
    // A password kept outside the project file is found again under the project file's full name.
    RegisterSectionOwner("plcwusb", {[controller](KvOFStream& out) {
                                         controller->PasswordStoreKey = GetCurrentProject().GetPrjFile();
                                         controller->write(out);
                                     },
                                     [controller](SectionFileTokenizer& in) {
                                         controller->PasswordStoreKey = GetCurrentProject().GetPrjFile();
                                         controller->read(in);
                                     }});
}
