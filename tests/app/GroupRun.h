// The real program started with a project group opened the way a user opens it: the group stored as the
// one opened last, and OK in the project-folder dialog that start-up shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TMainForm;

namespace apptest {

// The group stored as the group opened last.
void StoreAsLastGroup(const std::string& group);

// The group Line1 with its starred project Plc1 in the folder, stored as the group opened last.
void StoreLastGroup(const std::string& folder, std::string& group);

// The group opened at the start (OK in the project-folder dialog), then act once its project is open;
// the boxes that came up are returned.
std::vector<std::string> RunWithTheGroupOpen(const std::string& group, std::function<void(TMainForm&)> act);

} // namespace apptest
