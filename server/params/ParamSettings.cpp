/*
 * Builds the merchant parameter record from a table of defaults and converts it to and from its
 * stored text, or to its log form. SetDefaults fills the map from the table, and Parse starts from
 * that map and lays the text's values over it. Serialize and Parse share one position rule: the
 * version is token 0 and parameter n is token n + 1.
 */
#include "server/params/ParamSettings.h"

#include <iterator>

#include "server/protocol/RequestVocabulary.h"

namespace {

// One row of the table: the type name and both lengths make the CParmType that later accepts or
// refuses values.
struct DefaultParm {
    int32_t number;
    const char* name;
    const char* typeName;
    int32_t minLength;
    int32_t maxLength;
    const char* value;  // nullptr: the type's own default value
};

// The parameters in number order, with their names, types and defaults.
constexpr DefaultParm kDefaultParms[] = {
    {kParmNumParms, "NUMPARMS", kParmTypeDigits, 1, 2, "17"},
    {kParmMerchantId, "MERCHANT ID", kParmTypeDigits, 15, 15, nullptr},
    {kParmTerminalId, "TERMINAL ID", kParmTypeDigits, 8, 8, nullptr},
    {kParmCheckDigit, "CHECK DIGIT", kParmTypeDigits, 1, 1, nullptr},
    {kParmMerchantCategory, "MERCHANT CATEGORY", kParmTypeDigits, 1, 2, "0"},
    {kParmContactless, "CONTACTLESS CAPABALE", kParmTypeYesNo, 0, 0, "N"},
    {kParmCustomerActivated, "CUSTOMER ACTIVATED", kParmTypeYesNo, 0, 0, "N"},
    {kParmUsePassword, "USE CORVANE CLIENT/SERVER PASSWORD", kParmTypeYesNo, 0, 0, nullptr},
    {kParmPassword, "CORVANE CLIENT/SERVER PASSWORD", kParmTypePrintable, 0, 12, nullptr},
    {kParmNoConnectOnStartup, "DO NOT CONNECT TO HOST ON STARTUP", kParmTypeYesNo, 0, 0, "N"},
    {kParmVerifySslCertificate, "VERIFY SSL CERTIFICATE", kParmTypeYesNo, 0, 0, "Y"},
    {kParmTrayWhenMinimized, "GO TO SYSTEM TRAY WHEN MINIMIZED", kParmTypeYesNo, 0, 0, "N"},
    {kParmTransportMethod, "TRANSPORT METHOD", kParmTypeDigits, 1, 2, "0"},
    {kParmModemComPort, "MODEM COM PORT", kParmTypeDigits, 1, 3, "1"},
    {kParmDialPrefix, "DIAL PREFIX", kParmTypePrintable, 0, 24, nullptr},
    {kParmAuthorizationPhone, "AUTHORIZATION PHONE NUMBER", kParmTypeDigits, 1, 11,
     kDefaultAuthorizationPhone},
    {kParmIpConnectTimeout, "IP CONNECT TIMEOUT", kParmTypeDigits, 1, 2, "3"},
    {kParmPartnerName, "PARTNER NAME", kParmTypePrintable, 1, 40, " "},
};
// Stops the compile when a number is added without its row: 18 rows for numbers 0 to 17.
static_assert(std::size(kDefaultParms) == kHighestParmNumber + 1);

}  // namespace

std::vector<std::string> SplitParmTokens(const std::string& text, char separator) {
    std::vector<std::string> tokens;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        tokens.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    // With ';' the text "3;17;" gives "3" and "17", while "3;17;Shop" also gives "Shop".
    if (start < text.size()) tokens.push_back(text.substr(start));
    return tokens;
}

CParamSettings::CParamSettings() : version_(kVersion) {}

bool CParamSettings::SetDefaults() {
    version_ = kVersion;
    // Clears numbers that are not in the table, which SetParmMap may have brought in.
    fields_.RemoveAll();
    for (const DefaultParm& parm : kDefaultParms) {
        const CParmType type(parm.typeName, parm.minLength, parm.maxLength);
        // A row without a value takes the type's default: the 8-digit terminal id becomes
        // "00000000".
        fields_.SetAt(parm.number,
                      CParmField(type, parm.name, parm.value ? parm.value : type.DefaultValue()));
    }
    return true;
}

std::string CParamSettings::Serialize() const {
    // Writes kVersion, not version_, so a record marked through SetVersion is still stored as
    // version 3.
    std::string text = std::string(kVersion) + ";";
    for (int32_t number = 0; number <= kHighestParmNumber; ++number) {
        // A number the map lacks adds no separator either, which moves later values forward; a
        // text meant for Parse needs a full map.
        if (const CParmField* field = fields_.Lookup(number)) text += field->GetValue() + ";";
    }
    return text;
}

bool CParamSettings::Parse(const std::string& text) {
    const std::vector<std::string> tokens = SplitParmTokens(text, ';');
    const std::string version = tokens.empty() ? std::string() : tokens[0];
    // Runs before the version check, so a rejected text leaves the defaults, and version_ is "3"
    // again for the comparison.
    SetDefaults();
    if (version != version_) return false;
    for (int32_t number = 0; number <= kHighestParmNumber; ++number) {
        const size_t index = static_cast<size_t>(number) + 1;
        CParmField* field = fields_.Lookup(number);
        // A missing token is offered as empty text. A type with a minimum length refuses it and
        // the default stays, so "3;" alone gives the full default record.
        if (field != nullptr) field->SetValue(index < tokens.size() ? tokens[index] : std::string());
    }
    return true;
}

std::string CParamSettings::Dump() const {
    std::string text = "Param Settings:\nVer=" + std::string(kVersion) + "\n";
    for (int32_t number = 0; number <= kHighestParmNumber; ++number) {
        const CParmField* field = fields_.Lookup(number);
        if (field == nullptr) continue;
        const CParmType& type = field->GetType();
        std::string value = field->GetValue();
        // Masks just this local copy. An empty password stays empty, so the log shows whether one
        // is set, and the fixed mask does not give away its length.
        if (number == kParmPassword && !value.empty()) value = kParmPasswordMask;
        text += "No." + std::to_string(number) + " " + field->GetName() + "." + type.GetTypeName() + "." +
                std::to_string(type.GetMinLength()) + "." + std::to_string(type.GetMaxLength()) + "." +
                value + "\n";
    }
    return text;
}

bool CParamSettings::SetParmMap(const CParmFieldMap& map) {
    // Takes the map as it is, with no check of numbers or values; version_ keeps its value.
    fields_ = map;
    return true;
}
