// The lines of the IEC part list window: one per known part (its name, part type, type, flags and
// comment) and one per pin, so that what the function header files gave can be inspected.
#pragma once

#include <string>
#include <vector>

class KvIECGraphicPart;
struct KvIECElement;
class KvIECGraphicPartCollection;

std::string IECPartLine(int index, const KvIECGraphicPart& part);
std::string IECPinLine(int index, const KvIECElement& pin);
// Every part and its pins in list order; none while the list is not built.
std::vector<std::string> IECPartListLines(const KvIECGraphicPartCollection* parts);
