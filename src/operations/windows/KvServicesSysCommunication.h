// The hardware dialog's reading through the environment's communication services object
// (KorvelPlcCommunicationServices): its channel lock and its system-communication interface, whose records
// come with their fields in the machine's order and are put back into the wire order the hardware data
// read.
#pragma once

#include "operations/IKvPlcSysCommunication.h"

// Makes a services object per reading; null when the class cannot be created.
KvPlcSysFactory ServicesSysCommunicationFactory();
