// The one writer of the reply documents sent to POS clients (CmdResponse, transaction and administrative
// replies, ServerVersion): elements at their depth, one tab per level, CR LF after each line, values inserted
// as they stand (no XML escaping, as the clients read them). A plain value; one thread.
#pragma once

#include <string>

#include "server/request/Layer.h"

// The head and tail lines of every RStream document.
inline constexpr char kReplyDocumentHead[] = "<?xml version=\"1.0\"?>\r\n<RStream>\r\n";
inline constexpr char kReplyDocumentTail[] = "</RStream>\r\n";

class CReplyDocument {
public:
    // Lines start at `depth` (1 for the elements directly inside RStream).
    explicit CReplyDocument(int depth = 1) : depth_(depth) {}

    // "<name>" on a line of its own; the lines after it go one level deeper.
    CReplyDocument& Open(const std::string& name);
    // One level back out, then "</name>".
    CReplyDocument& Close(const std::string& name);
    // "<name>value</name>" on one line.
    CReplyDocument& Element(const std::string& name, const std::string& value);
    // The same, only when the value is not empty.
    CReplyDocument& ElementIfSet(const std::string& name, const std::string& value);
    // Text written elsewhere at the right depth, taken as it is.
    CReplyDocument& Append(const std::string& lines);

    const std::string& Text() const { return text_; }
    // The RStream document around the lines written: head, lines, tail.
    std::string Document() const { return kReplyDocumentHead + text_ + kReplyDocumentTail; }

private:
    void Indent();

    int depth_;
    std::string text_;
};
