// Any bytes given to the dial frame classifier (CDialFrame) are classified without a crash: a single byte
// keeps itself as its text, a unit classified as a good frame is exactly STX, its text, ETX and the text's
// LRC, and a bad LRC differs from that in the last byte alone. Every message framed for sending
// (BuildDialFrame, which the dial line sends) is read back as a good frame holding the message with its
// sixth character forced to '1' and every byte from 0x80 up as a blank, and it holds no byte from 0x80 up, so
// a seven-bit line delivers it unchanged. The dial line's own receive loops (DialBackup.cpp) do not go
// through the classifier and are not reached here.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "processor/dial/DialFrame.h"
#include "processor/dial/DialLink.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string Framed(const std::string& text) {
    std::string frame = kDialStx + text + kDialEtx;
    frame += static_cast<char>(DialLrc(text + kDialEtx));
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string unit(reinterpret_cast<const char*>(data), size);
    CDialFrame frame(unit.data(), static_cast<int>(unit.size()));
    const int kind = frame.GetKind();
    Check(kind >= CDialFrame::kNothing && kind <= CDialFrame::kBel && kind != 9);
    if (unit.empty()) Check(kind == CDialFrame::kNothing && frame.GetText().empty());
    if (unit.size() == 1) Check(frame.GetText() == unit && kind != CDialFrame::kGoodFrame);
    if (kind == CDialFrame::kGoodFrame) Check(Framed(frame.GetText()) == unit);
    if (kind == CDialFrame::kBadLrc) {
        const std::string good = Framed(frame.GetText());
        Check(good.size() == unit.size() && good.back() != unit.back() &&
              good.compare(0, good.size() - 1, unit, 0, unit.size() - 1) == 0);
    }

    // The same bytes as a message to send.
    const std::string sent = BuildDialFrame(unit);
    CDialFrame back(sent.data(), static_cast<int>(sent.size()));
    std::string expected = unit;
    for (char& c : expected)
        if (static_cast<uint8_t>(c) >= 0x80) c = ' ';
    if (expected.size() >= 6) expected[5] = '1';
    Check(back.GetKind() == CDialFrame::kGoodFrame && back.GetText() == expected);
    for (const char c : sent) Check(static_cast<uint8_t>(c) < 0x80);

    frame.Reset();
    Check(frame.GetKind() == CDialFrame::kNothing && frame.GetText().empty());
    return 0;
}
