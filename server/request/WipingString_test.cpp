#include "server/request/WipingString.h"

#include <gtest/gtest.h>

#include <new>
#include <string_view>
#include <utility>

namespace {

// A short text lives inside the object: once the object is gone, its bytes must be too.
TEST(WipingStringTest, LeavesNoCardDataBehind) {
    alignas(CWipingString) unsigned char storage[sizeof(CWipingString)] = {};
    const std::string_view bytes(reinterpret_cast<const char*>(storage), sizeof storage);
    auto* text = new (storage) CWipingString("4111");
    ASSERT_NE(std::string_view::npos, bytes.find("4111"));
    *text = "5454";  // assignment wipes what it replaces
    EXPECT_EQ(std::string_view::npos, bytes.find("4111"));
    CWipingString moved(std::move(*text));  // a move wipes its source
    EXPECT_EQ("5454", moved);
    EXPECT_EQ(std::string_view::npos, bytes.find("5454"));
    *text = moved;
    text->~CWipingString();
    EXPECT_EQ(std::string_view::npos, bytes.find("5454"));
}

}  // namespace
