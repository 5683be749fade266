// Where an instance name stands in a call's source line, for the instance tree's click-to-call and
// call-under-the-caret: strings and comments are blanked first, so a name inside them is no call.
#pragma once

#include <string>

// The instance name of a tree node text "inst : type": up to the first ':' without surrounding blanks.
std::string CallNameOfNodeText(const std::string& nodeText);
// The 1-based column of the name in the line (at most 511 characters read), 0 when absent. 'Quoted'
// strings and (* block comments *) are blanked (an open one ends the line, a "*)" without opening blanks
// the line up to it); everything from "//" on is ignored. Case-sensitive.
int FindCallNameColumn(const std::string& line, const std::string& name);
// The caret column relative to the name: 0 inside it (or for a column not above 0); negative before it;
// positive (at least 1) behind it.
int CallColumnOffset(int nameColumn, int nameLength, int column);
