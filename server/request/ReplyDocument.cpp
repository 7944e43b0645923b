/*
 * Collects reply lines in text_, with depth_ deciding the tabs before each; the methods return the
 * object so that calls can be chained.
 */
#include "server/request/ReplyDocument.h"

CReplyDocument& CReplyDocument::Open(const std::string& name) {
    Indent();
    text_ += '<' + name + ">\r\n";
    ++depth_;
    return *this;
}

CReplyDocument& CReplyDocument::Close(const std::string& name) {
    // Lowered before indenting, as Open raises it after writing, so both tags line up.
    --depth_;
    Indent();
    text_ += "</" + name + ">\r\n";
    return *this;
}

CReplyDocument& CReplyDocument::Element(const std::string& name, const std::string& value) {
    Indent();
    text_ += '<' + name + '>' + value + "</" + name + ">\r\n";
    return *this;
}

CReplyDocument& CReplyDocument::ElementIfSet(const std::string& name, const std::string& value) {
    return value.empty() ? *this : Element(name, value);
}

CReplyDocument& CReplyDocument::Append(const std::string& lines) {
    text_ += lines;
    return *this;
}

void CReplyDocument::Indent() {
    // A depth below zero gives no tabs instead of converting to a huge count.
    text_.append(depth_ > 0 ? static_cast<size_t>(depth_) : 0, '\t');
}
