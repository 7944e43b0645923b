// Classifies one unit received on the dial-up link: a single control character, or an STX ... ETX LRC frame
// whose LRC it checks, keeping the frame's text. A plain value; one thread at a time.
#pragma once

#include <cstddef>
#include <string>

#include "processor/dial/Layer.h"

class CDialFrame {
public:
    // What a unit is. There is no kind 9.
    enum Kind {
        kNothing = 0,    // nothing classified yet
        kAck = 1,        // ACK (0x06)
        kNak = 2,        // NAK (0x15)
        kEnq = 3,        // ENQ (0x05)
        kEot = 4,        // EOT (0x04)
        kSyn = 5,        // SYN (0x16)
        kBadLrc = 6,     // STX ... ETX frame whose LRC is wrong
        kOther = 7,      // an unknown single character, or a longer unit that is not STX ... ETX LRC
        kGoodFrame = 8,  // STX ... ETX frame with a correct LRC
        kDc2 = 10,       // DC2 (0x12)
        kBel = 11,       // BEL (0x07)
    };

    CDialFrame() = default;
    // Classifies the unit when there is one (data given and length not 0).
    CDialFrame(const char* data, int length);
    virtual ~CDialFrame() = default;

    // Sets the kind and the text from the unit; a length of 0 or less only empties the text.
    void Classify(const char* data, int length);
    // Takes the text between STX and ETX (the second byte up to the third from last) and checks that the
    // exclusive OR of those bytes and ETX equals the last byte. The unit must hold at least two bytes.
    bool CheckLrc(const char* data, int length);
    void Reset();

    int GetKind() const { return m_Kind; }
    const std::string& GetText() const { return m_Text; }

private:
    std::string m_Text;  // the control character itself, or the frame's content between STX and ETX
    int m_Kind = kNothing;
};
