// The window's side of the breakpoint list, recorded: what it repaints and shows, and a condition
// dialog that answers with a scripted edit.
#pragma once

#include "debugger/model/KvBreakpointList.h"

#include <functional>
#include <string>
#include <vector>

class RecordingListView : public IKvBreakpointListView {
public:
    void RepaintList() override { ++listRepaints; }
    void RepaintFileLine(const std::string& fileName, int line) override {
        lines.push_back(fileName.empty() ? "all" : fileName + ":" + std::to_string(line));
    }
    void ShowLayState(bool on) override { layStates.push_back(on); }
    void ShowDataTrapButton(bool enabled, bool down, int image) override {
        button = std::to_string(enabled) + std::to_string(down) + " " + std::to_string(image);
    }
    int listRepaints = 0;
    std::vector<std::string> lines;
    std::vector<bool> layStates;
    std::string button;
};

class ScriptedConditionEditor : public IKvBreakConditionEditor {
public:
    // Edits the copy and the box; its answer is the dialog's (true: OK).
    std::function<bool(KvFullBreakCondition& copy, bool& layTraps, bool dataTrap)> answer;
    bool Edit(KvFullBreakCondition& copy, const KvInstanceContext*, const KvTrapLocation*, bool& layTraps,
              bool dataTrap) override {
        ++calls;
        return answer ? answer(copy, layTraps, dataTrap) : false;
    }
    int calls = 0;
};
