// The controller object as the owner of its project-file section ("plcwusb", read also under the
// older name "plc"), so the project file writes and reads the current controller's settings.
#pragma once

class TPlcClass;

// The controller whose settings the project file holds from now on; null takes it off again (its
// section is then kept as it stood).
void RegisterControllerSection(TPlcClass* controller);
