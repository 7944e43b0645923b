// The request line of the log: what the dispatcher logs of a request as it arrived.
#include <optional>
#include <string>
#include <string_view>

#include "server/log/LogMasking.h"
#include "server/protocol/ControlChars.h"
#include "server/protocol/RequestVocabulary.h"
#include "server/request/TranRequest.h"

namespace {

// The POS request stream whose lines are never logged, and the field its request lines are logged without.
constexpr std::string_view kUnloggedStream = "Keltrix";

// Where the field the parser reads for `key` stands in the clear field text (the last one that names it,
// since a repeated key keeps its last value): [begin, end) of the whole field, end at its FS or the text's
// end.
struct FieldSpan {
    size_t begin = std::string::npos;
    size_t end = std::string::npos;
    std::string_view value;
};

FieldSpan LastField(std::string_view text, std::string_view key) {
    FieldSpan found;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(kFS, start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view field = text.substr(start, end - start);
        const size_t equals = field.find('=');
        if (equals != std::string_view::npos && field.substr(0, equals) == key)
            found = {start, end, field.substr(equals + 1)};
        start = end + 1;
    }
    return found;
}

}  // namespace

std::optional<std::string> CTranRequest::RequestTextForTheLog() const {
    std::string text = m_RequestText;
    if (m_ClearFields) {
        // Decided by the fields as the parser reads them, never by words a client wrote in a value.
        const std::string_view stream = LastField(text, kTagTStream).value;
        if (stream.substr(0, kUnloggedStream.size()) == kUnloggedStream) return std::nullopt;
        const FieldSpan tranType = LastField(text, kTagTranType);
        if (tranType.value == kTranTypeAdministrative) {
            // The field with the FS after it; the last field with the FS before it.
            if (tranType.end < text.size())
                text.erase(tranType.begin, tranType.end + 1 - tranType.begin);
            else
                text.erase(tranType.begin > 0 ? tranType.begin - 1 : 0);
        }
        MaskRequestText(text);
        MaskFreeTextFields(text);
        ShowClientRequestText(text);
        return text;
    }
    // A text as it came: its key blob (the first DC1 after the trace text's FS and the first DC2 after it) is
    // no part of the log, whatever the form. It holds no field the parser read: a card field's name anywhere
    // in it masks its value, but for a recognised envelope's trace text, which is the client's own: a card
    // field's name in it masks nothing, and it shows as the store's mask writes it. A message in no envelope
    // is its own trace text: masked whole both ways. Every control byte of the whole is shown escaped.
    EraseKeyBlob(text);
    const size_t fs = text.find(kFS);
    if (!m_Enveloped) {
        MaskCardFieldsAnywhere(text);
        text = MaskFreeText(text);
    } else if (fs != std::string::npos) {
        std::string rest = text.substr(fs);
        MaskCardFieldsAnywhere(rest);
        text = MaskFreeText(text.substr(0, fs)) + rest;
    }
    ShowClientText(text);
    return text;
}
