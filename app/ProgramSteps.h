// The program's start as a list of steps, each with the step that undoes it: the undo steps run in reverse
// order when the list goes, on every path out of the start-up and at the stop. One thread (the program's main
// thread).
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "app/Layer.h"

class CProgramSteps {
public:
    CProgramSteps() = default;
    // Undoes every step taken, the latest first.
    ~CProgramSteps() { UndoAll(); }
    CProgramSteps(const CProgramSteps&) = delete;
    CProgramSteps& operator=(const CProgramSteps&) = delete;

    // Remembers how to undo the step about to be taken. Registered before the step runs, so that a step that
    // fails half-way is undone as well.
    void OnUndo(std::function<void()> undo) { undo_.push_back(std::move(undo)); }
    // Runs the undo steps, the latest first, each once.
    void UndoAll() {
        while (!undo_.empty()) {
            std::function<void()> undo = std::move(undo_.back());
            undo_.pop_back();
            if (undo) undo();
        }
    }

private:
    std::vector<std::function<void()>> undo_;
};
