#include "app/ProgramSteps.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProgramStepsTest, UndoesInReverseOnceOnEveryPathOut) {
    std::string undone;
    {
        CProgramSteps steps;
        steps.OnUndo([&] { undone += "crypto "; });
        steps.OnUndo([&] { undone += "server "; });
        steps.UndoAll();  // the orderly stop
        EXPECT_EQ("server crypto ", undone);
        steps.OnUndo([&] { undone += "late "; });
    }  // a path out after the stop: only what came since
    EXPECT_EQ("server crypto late ", undone);
}

}  // namespace
