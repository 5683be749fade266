// The custom interfaces of the program's own libraries as the transport carries them: the environment's,
// the communication servers' and the COM stand-in's, announced in this order, and their slots that cross.
#pragma once

#include "SampleCall.h"

#include "automation/KorvelLocalTypeLibImage.h"
#include "automation/KorvelTypeLibImage.h"
#include "platform/com/ComStandInTypeLibImage.h"

#include <vector>

namespace korvel_fuzz {

inline const SlotTables& ProductTables()
{
    static const SlotTables tables{&KorvelTypeLibImage, &KorvelLocalTypeLibImage, &ComStandInTypeLibImage};
    return tables;
}

inline const std::vector<SlotTables::Slot>& ProductSlots()
{
    static const std::vector<SlotTables::Slot> slots = ProductTables().Slots();
    return slots;
}

} // namespace korvel_fuzz
