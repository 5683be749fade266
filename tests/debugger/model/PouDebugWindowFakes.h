// A POU inspector's view for the model's tests: it records what the model reports and plays an editor
// over the source it was given.
#pragma once

#include "debugger/model/KvPouDebugWindowModel.h"

#include <string>
#include <vector>

// Stands in for the inspector window by logging the model's notices and the last source and caret
// it was given, while public fields that a test may change at will answer its questions about the
// window and program.
class RecordingInspectorView : public IKvPouInspectorView {
public:
    void StateChanged(int state) override { states.push_back(state); }
    void ValuesChanged() override { ++valuesChanged; }
    void VisibilityChanged() override { ++visibilityChanged; }
    void SourceLoaded(const KvPouSource& s) override {
        source = s;
        // Each new source scrolls back to the top, so a test must set topLine after the attach or
        // level switch.
        topLine = 1;
    }
    void SetCaret(int column, int line) override {
        caretColumn = column;
        caretLine = line;
    }
    int GetTopLine() const override { return topLine; }
    int GetLinesInWindow() const override { return linesInWindow; }
    std::string GetEditorLine(int line) const override {
        return line >= 1 && line <= static_cast<int>(source.Lines.size()) ? source.Lines[std::size_t(line - 1)] : "";
    }
    bool HasCompiledProgram() const override { return compiled; }
    bool IsRunningCompiledProgram() const override { return running; }

    std::vector<int> states;
    int valuesChanged = 0;
    int visibilityChanged = 0;
    KvPouSource source;
    int caretColumn = 0, caretLine = 0;
    int topLine = 1, linesInWindow = 40;
    bool compiled = true;
    bool running = true;
};
