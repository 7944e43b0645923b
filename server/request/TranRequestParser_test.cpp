/*
 * Builds POS request texts, sends them through CTranRequest::SetText the way a client would, and
 * checks the return code, request class, kind and parsed fields that come out. A test takes one of
 * the base texts, changes fields with Edit, and the fixture's Parse encrypts the result under a
 * session key whose wrapped form travels in the envelope. The tables often put a second fault into
 * a row, one that a later rule would report, so the expected code also fixes the order of the
 * rules. Tests share the fixture's open-item counter and parameter store through the context, so a
 * test that needs a certain count or merchant category sets it before parsing. The reader-block
 * helpers and the last test cover the DUKPT track path and the batch limit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "server/OpenItemsCounter.h"
#include "server/crypto/CryptoService.h"
#include "server/crypto/Dukpt.h"
#include "server/crypto/TdesCbc.h"
#include "server/log/LogMasking.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/params/ParmFieldMap.h"
#include "server/request/TranRequest.h"
#include "tests/support/ClientEnvelope.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

using testsupport::Bytes;

// The 16-byte RC4 key that encrypts the payloads. SetUp wraps the same bytes into keyBlob_, so a
// payload made with other bytes would not decrypt to readable fields.
const Bytes kSession = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                        0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Clear request texts are written with '|' for FS.
std::string WithFs(std::string text) {
    // Works on the by-value copy, so the caller's text keeps its '|'. A field value can't itself
    // hold '|', because it would be split into two fields here and in Edit.
    for (char& c : text)
        if (c == '|') c = '\x1c';
    return text;
}

// A request made from a base: "Key=Value" replaces the field's value (or adds the field), "-Key" drops it.
std::string Edit(const std::string& base, const std::vector<std::string>& edits) {
    // The base is split into fields first, so that edits compare whole keys and a key that also
    // occurs inside a value is left alone.
    std::vector<std::string> fields;
    // The test is <= so that the last field is taken too. For "A=1|B=2" (7 characters) start goes
    // 0, 4, 8 and the loop ends; an empty base or a trailing '|' gives one empty field.
    for (size_t start = 0; start <= base.size();) {
        size_t end = base.find('|', start);
        // Without this, end would stay npos, end + 1 would wrap to 0, and the loop would start
        // over from the first field for ever.
        if (end == std::string::npos) end = base.size();
        fields.push_back(base.substr(start, end - start));
        start = end + 1;
    }
    // The key ends at the first '=', so "Memo=a=b" has the key Memo. A field without '=' is its
    // own key, since substr takes the whole text when find returns npos.
    auto keyOf = [](const std::string& field) { return field.substr(0, field.find('=')); };
    // Edits are applied one after another to the result of the one before, so with two edits for
    // the same key the later value is the one that is sent.
    for (const std::string& edit : edits) {
        // The first character alone marks a drop. "Purchase=-12.50" is therefore a replacement
        // with a negative amount, while "-Purchase" removes the field.
        const bool drop = edit[0] == '-';
        const std::string key = drop ? edit.substr(1) : keyOf(edit);
        std::vector<std::string> kept;
        bool replaced = false;
        for (const std::string& field : fields) {
            if (keyOf(field) != key) {
                kept.push_back(field);
            } else if (!drop && !replaced) {
                // The new value takes the place of the old one, which keeps the field order of the
                // base. If the key occurs again further on, that second field is dropped.
                kept.push_back(edit);
                replaced = true;
            }
        }
        // A key that the base does not have goes to the end, so an added field such as Memo
        // follows the base's own fields in the text.
        if (!drop && !replaced) kept.push_back(edit);
        fields = kept;
    }
    std::string text;
    for (const std::string& field : fields) text += (text.empty() ? "" : "|") + field;
    // FS goes in last because the split above looks for '|'. Even an empty edit list is useful: it
    // turns a base into the form that is sent.
    return WithFs(text);
}

// A keyed credit sale that is accepted as it stands, as kind 1. Its account number passes the Luhn
// check, so a row that changes another field fails for that field alone.
const std::string kCredit =
    "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=Sale|InvoiceNo=1001|RefNo=1001|"
    "AcctNo=4111111111111111|ExpDate=1225|Purchase=12.50";
// A swiped debit sale, accepted as kind 14. The PINBlock has 16 characters and the DervdKey 20;
// the debit rows shorten or lengthen them to reach the length rules.
const std::string kDebit =
    "TStream=Transaction|MerchantID=M1|TranType=Debit|TranCode=Sale|InvoiceNo=1001|RefNo=1001|"
    "Track2=4111111111111111=2512101|Purchase=20.00|PINBlock=0123456789ABCDEF|DervdKey=FFFF9876543210E00001";
// Carries no card fields: the request names its item by RecordNo, and the card type of a request
// like this comes out as UNDETERMINED.
const std::string kByRecordNo =
    "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=VoidSaleByRecordNo|InvoiceNo=1001|RefNo=1001|"
    "Purchase=12.50|RecordNo=17";
// Administrative commands need neither InvoiceNo nor RefNo, so this base leaves them out.
const std::string kAdmin = "TStream=Admin|MerchantID=M1|TranType=Administrative|TranCode=BatchClose";

// Base keys of the card readers for these tests, and a KSN with counter 1.
const Bytes kReaderKey = testsupport::FromHexText("0123456789ABCDEFFEDCBA9876543210");
// The second key given to SetReaderBaseKeys. The InfiniteKtx format decrypts under it, while the
// UniMag formats use kReaderKey.
const Bytes kOtherReaderKey = testsupport::FromHexText("00112233445566778899AABBCCDDEEFF");
// 20 hex characters are the 10 bytes of a KSN. The DUKPT counter is its low 21 bits: of E00001,
// the top three bits lie above the counter, which leaves 1. The same KSN ending in E00000 has
// counter 0 and is refused.
const std::string kKsn = "FFFF9876543210E00001";

// A card reader's block: the clear block encrypted under the DUKPT data key of the KSN (padded with zeros to
// whole blocks), as hex text.
std::string ReaderBlock(const std::string& clear, const Bytes& baseKey, const std::string& ksnHex) {
    Bytes ksn = testsupport::FromHexText(ksnHex);
    uint8_t ipek[16];
    uint8_t key[16];
    // The two derivations build on each other: the base key and the KSN give the initial key, then
    // the initial key and the same KSN give the data key. Block and EncryptedKey must therefore
    // use one KSN.
    DukptDeriveInitialKey(ksn.data(), baseKey.data(), ipek);
    DukptDeriveDataKey(ipek, ksn.data(), key);
    Bytes block(clear.begin(), clear.end());
    // Rounds up to a multiple of 8, the DES block size. A clear text of 28 characters becomes 32
    // bytes, 24 stays 24, and an empty one stays empty.
    block.resize((block.size() + 7) / 8 * 8, 0);
    const uint8_t iv[8] = {};
    // Encrypts in place, so the block must already have its padded length and holds the cipher
    // text afterwards.
    TdesCbcEncrypt(block.data(), key, iv, block.size());
    return testsupport::ToHexText(block);
}

// The public-key blob of a new RSA key pair that the server does not hold.
Bytes ForeignPublicKeyBlob() {
    // The length is written as size_t because the function is variadic and reads a size_t for RSA;
    // a plain int would be passed with another width.
    EVP_PKEY* pair = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024});
    BIGNUM* n = nullptr;
    // With n null, OpenSSL allocates the number, so it belongs to this function and is freed below
    // apart from the key pair.
    EVP_PKEY_get_bn_param(pair, OSSL_PKEY_PARAM_RSA_N, &n);
    Bytes blob = {0x06, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 'R',  'S',
                  'A',  '1',  0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00};
    // The header above takes 20 bytes and a 1024-bit modulus 128, so the modulus starts at offset
    // 20 and the blob is 148 bytes long.
    blob.resize(20 + 128);
    // The blob holds the modulus with its lowest byte first, hence the little-endian export.
    // Padding to 128 keeps the length fixed.
    BN_bn2lebinpad(n, blob.data() + 20, 128);
    BN_free(n);
    EVP_PKEY_free(pair);
    return blob;
}

// Gives a test a running crypto service, a wrapped session key and an empty batch. googletest
// builds a new fixture for each test, so members do not carry over from one test to the next.
class TranRequestParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: the public key that wraps the session key below is asked of the started
        // service. If an assertion fails here, googletest skips the test body.
        ASSERT_TRUE(crypto_.Start());
        keyBlob_ = testsupport::WrapSessionKey(crypto_.GetPublicKeyText(), kSession);
        ASSERT_FALSE(keyBlob_.empty());
        crypto_.SetReaderBaseKeys(kReaderKey.data(), kOtherReaderKey.data());
        // Counter rules such as 4050 depend on this number, so a test starts from an empty batch
        // unless it sets another count.
        openItems_.Set(0);
    }
    // Undoes SetUp in reverse: the reader keys are withdrawn while the service still runs, then
    // the service is stopped. The counter and the parameters go back too, since tests change them.
    void TearDown() override {
        crypto_.SetReaderBaseKeys(nullptr, nullptr);
        crypto_.Stop();
        openItems_.Set(0);
        params_.ResetParamSettings();
    }

    // The clear text sent as a client sends it, and parsed.
    CTranRequest Parse(const std::string& clear, const std::string& trace = "") const {
        // A new request for each call, so nothing from an earlier parse can satisfy a check.
        // SetText's outcome is read from the request's fields; a refused request is returned like
        // an accepted one.
        CTranRequest request;
        request.SetText(context_, testsupport::EncryptedRequest(keyBlob_, kSession, clear, trace));
        return request;
    }

    // Starts from the defaults, so one call does not build on the value set by an earlier one. An
    // ASSERT in here ends this helper, not the calling test, though the test is still marked as
    // failed.
    void SetMerchantCategory(const std::string& value) {
        CParamSettings settings;
        settings.SetDefaults();
        CParmFieldMap map;
        settings.GetParmMap(map);
        ASSERT_TRUE(map.Lookup(kParmMerchantCategory)->SetValue(value));
        // The map is a copy to edit by name. The value reaches the settings through this call, and
        // the store through the one after it.
        settings.SetParmMap(map);
        ASSERT_TRUE(params_.SetParamSettings(settings));
    }

    // Declared before the services, so the folder exists when they are built and outlives them
    // when members are destroyed in reverse order.
    testsupport::TempDir dir_{true};  // the key container lives in the working folder
    std::string keyBlob_;
    // Stands before crypto_, which is constructed with it. The context further down takes the
    // addresses of these members, so it comes last.
    CParamStore params_{testsupport::TestLog()};
    CCryptoService crypto_{params_, testsupport::TestLog()};
    COpenItemsCounter openItems_{testsupport::TestLog()};
    // What the parser reads: the crypto service, the open-item counter and the parameter store.
    CServerContext context_{nullptr,     nullptr, &crypto_, &params_, nullptr,
                            &openItems_, nullptr, nullptr,  nullptr,  &testsupport::TestLog()};
};

// ---- The envelope ----

struct EnvelopeCase {
    const char* name;
    // "<K>" stands for the valid key blob hex; "<P>" for the valid payload of a credit sale, "<L>" for a
    // longer one and "<S>" for a short one (a key span in front of the STX moves them under the payload's
    // start).
    std::string text;
    int32_t code;
    // The class tells what becomes of the request: 0 for one accepted for normal handling, 1 for
    // an abort, 2 for a refusal. Class 3, for exclusive commands, appears in the field tests.
    int32_t requestClass;
    // Run through the same expansion as the text, because one row has a key span in the trace
    // part.
    std::string trace;
};

// The envelope is trace text, FS, a form character with two more characters, STX, then the key
// span between DC1 and DC2 and the hex payload. Rows that break it are refused before any field is
// read. The literals are split after an escape because a hex escape would otherwise swallow
// following characters such as "200" or "ABC".
TEST_F(TranRequestParserTest, EnvelopeForms) {
    // RC4 keeps the length and hex doubles it, so a valid payload has an even number of
    // characters.
    auto payloadOf = [](const std::string& clear) {
        return testsupport::ToHexText(testsupport::Rc4(kSession, Bytes(clear.begin(), clear.end())));
    };
    // The credit sale is 141 characters in clear, so this payload has 282 hex characters.
    const std::string payload = payloadOf(Edit(kCredit, {}));
    // The long memo adds 406 characters with its separator and key, so the payload grows to 1094
    // hex characters. Behind a proper key span it is accepted like the normal one.
    const std::string longPayload = payloadOf(Edit(kCredit, {"Memo=" + std::string(400, 'm')}));
    // 74 characters in clear, 148 in hex. With the key span in front of the STX the three lengths
    // must give the same 4011, so the refusal can't hang on how far the payload reaches.
    const std::string shortPayload = payloadOf(Edit(kAdmin, {"TranCode=ServerVersion"}));
    // clang-format off
    const std::vector<EnvelopeCase> cases = {
        {"no FS", "POS-7 hello", 4010, 2, "POS-7 hello"},
        {"FS without STX", "t1\x1c" "200abc", 4010, 2, "t1\x1c" "200abc"},
        {"one character after the FS", "\x02t1\x1c" "2", 4010, 2, "\x02t1"},
        {"clear text", "t1\x1c" "000\x02TStream=Transaction", 4005, 2, "t1"},
        {"old client", "t1\x1c" "100\x02<P>", 4006, 2, "t1"},
        {"weak encryption", "t1\x1c" "E00\x02<P>", 4004, 2, "t1"},
        {"unknown form", "t1\x1c" "Z00\x02\x11<K>\x12<P>", 4010, 2, "t1"},
        {"abort", "t1\x1c" "A00\x02", 4010, 1, "t1"},
        {"no key span", "t1\x1c" "200\x02<P>", 4011, 2, "t1"},
        {"DC1 without DC2", "t1\x1c" "200\x02\x11<K><P>", 4011, 2, "t1"},
        {"odd-length key blob", "t1\x1c" "200\x02\x11" "ABC\x12<P>", 4011, 2, "t1"},
        {"empty key blob", "t1\x1c" "200\x02\x11\x12<P>", 4011, 2, "t1"},
        {"key blob that does not import", "t1\x1c" "200\x02\x11" "0102\x12<P>", 4011, 2, "t1"},
        {"key span before the STX", "t1\x1c" "200\x11<K>\x12\x02<P>", 4011, 2, "t1"},
        {"key span before the STX, long payload", "t1\x1c" "200\x11<K>\x12\x02<L>", 4011, 2, "t1"},
        {"key span before the STX, short payload", "t1\x1c" "200\x11<K>\x12\x02<S>", 4011, 2, "t1"},
        {"key span in the trace text", "\x11<K>\x12\x1c" "200\x02<P>", 4011, 2, "\x11<K>\x12"},
        {"empty payload", "t1\x1c" "200\x02\x11<K>\x12", 4011, 2, "t1"},
        {"odd-length payload", "t1\x1c" "200\x02\x11<K>\x12<P>A", 4011, 2, "t1"},
        {"encrypted", "t1\x1c" "200\x02\x11<K>\x12<P>", 1003, 0, "t1"},
        {"encrypted, form M", "t1\x1c" "M00\x02\x11<K>\x12<P>", 1003, 0, "t1"},
        {"payload before the key span", "t1\x1c" "200\x02<P>\x11<K>\x12", 1003, 0, "t1"},
        {"encrypted, long payload", "t1\x1c" "200\x02\x11<K>\x12<L>", 1003, 0, "t1"},
    };
    // clang-format on
    auto expand = [&](std::string text) {
        // Replaces a token until it is no longer found, searching from the start each time. This
        // ends because the values are hex text and can't hold a token themselves.
        for (const auto& [token, value] : {std::pair{std::string("<K>"), keyBlob_},
                                           {"<P>", payload},
                                           {"<L>", longPayload},
                                           {"<S>", shortPayload}})
            for (size_t at; (at = text.find(token)) != std::string::npos;)
                text.replace(at, token.size(), value);
        return text;
    };
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTranRequest request;
        request.SetText(context_, expand(c.text));
        EXPECT_EQ(request.m_ReturnCode, c.code);
        EXPECT_EQ(request.m_RequestClass, c.requestClass);
        // The trace is the text in front of the first FS, left as it was sent: a key span or an
        // STX in it stays. If the FS or the STX is missing altogether, the whole text is the
        // trace, as in the first two rows.
        EXPECT_EQ(request.m_TraceText, expand(c.trace));
        // The accepted rows carry a credit sale, kind 1. For the others the kind stays 0, the
        // value of a request that was not understood.
        EXPECT_EQ(request.m_Kind, c.code == 1003 ? 1 : 0);
        // The state does not tell success from refusal: it is the same after either.
        EXPECT_EQ(request.m_State, kStateBuilt);
    }
}

TEST_F(TranRequestParserTest, AbortKeepsTheTextAndIsNotParsed) {
    // clang-format off
    const std::string text = "lane2\x1c" "A00\x02TStream=Transaction";
    // clang-format on
    CTranRequest request;
    request.SetText(context_, text);
    EXPECT_EQ(request.m_RequestClass, 1);
    // An abort keeps its whole envelope as the request text, where an encrypted request has it
    // replaced by the clear text. The empty stream below shows that TStream was not read although
    // it stands there in clear.
    EXPECT_EQ(request.m_RequestText, text);
    EXPECT_EQ(request.m_Kind, 0);
    EXPECT_TRUE(request.m_Stream.empty());
}

TEST_F(TranRequestParserTest, SessionKeyWrappedUnderAnotherPublicKeyIsRefused) {
    // Each wrapping must fail to unwrap; none may yield a key of a plausible length by chance.
    const Bytes foreign = ForeignPublicKeyBlob();
    for (uint8_t i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        // The changed key both goes into the blob and encrypts the payload, so the request is
        // consistent in itself and the public key is the one thing wrong with it. The first byte
        // runs from 0 to 31, which gives 32 different keys.
        Bytes session = kSession;
        session[0] = i;
        const std::string blob = testsupport::ToHexText(testsupport::SimpleKeyBlob(foreign, session));
        CTranRequest request;
        request.SetText(context_, testsupport::EncryptedRequest(blob, session, Edit(kCredit, {}), "t1"));
        EXPECT_EQ(request.m_ReturnCode, 4011);
        EXPECT_EQ(request.m_RequestClass, 2);
    }
}

TEST_F(TranRequestParserTest, DecryptedTextReplacesTheRequestText) {
    const CTranRequest request = Parse(Edit(kCredit, {}), "trace 9");
    // The request text holds the fields with FS between them, without trace, form or key span.
    // Those last until here in their own fields, as the next two checks show.
    EXPECT_EQ(request.GetRequestText(), Edit(kCredit, {}));
    EXPECT_EQ(request.m_ClientKey, keyBlob_);
    EXPECT_EQ(request.m_TraceText, "trace 9");
}

// The text is passed by reference and cut in place: "a", DC1, "0A1B", DC2, "b" becomes "ab", with
// both delimiters gone. The second span stays in the text.
TEST(TranRequestEnvelope, ExtractClientKeyCutsTheFirstSpan) {
    CTranRequest request;
    // clang-format off
    std::string text = "a\x11" "0A1B\x12" "b\x11" "CC\x12";
    // clang-format on
    EXPECT_TRUE(request.ExtractClientKey(text));
    EXPECT_EQ(request.m_ClientKey, "0A1B");
    // clang-format off
    EXPECT_EQ(text, "ab\x11" "CC\x12");
    // clang-format on

    // clang-format off
    std::string noClose = "a\x12" "b\x11" "c";
    // clang-format on
    EXPECT_FALSE(request.ExtractClientKey(noClose));
    // The same request is used again on purpose: a failed call must clear the key found by the
    // call before, not leave "0A1B" behind. A DC2 in front of the DC1 does not close a span, and
    // the text stays unchanged.
    EXPECT_EQ(request.m_ClientKey, "");
    // clang-format off
    EXPECT_EQ(noClose, "a\x12" "b\x11" "c");
    // clang-format on
}

// ---- The field rules, in rule order ----

struct FieldCase {
    const char* name;
    // A reference, so the base must outlive the table. The shared base texts do; a text built
    // inside a row would not be suitable here.
    const std::string& base;
    std::vector<std::string> edits;
    int32_t code;
    // 0 for a refused request, otherwise the kind number that TranType and TranCode lead to.
    // Credit and debit have their own numbers: Sale is 1 or 14, Return 2 or 15.
    int32_t kind;
    // Rows that leave it out run with an empty batch.
    int32_t openItems = 0;
};

// Where a row has two faults, the code tells which rule came first: without RefNo and with a bad
// OriginalAuthorized the answer is 4023, not 100232. When a rule is moved, the rows with two edits
// are the ones that notice.
TEST_F(TranRequestParserTest, FieldRulesInOrder) {
    // One text for both card kinds. Next to a missing Purchase it still gives 100212, so the track
    // is checked before the amounts; without a TranCode the answer is 100219, so the command is
    // checked before the track.
    const std::string track38 = "Track2=" + std::string(38, '4');
    // Limits are tried from both sides. A total may have eight digits in cents: 999999.98 plus
    // 0.01 is 99999999 and passes, 999999.99 plus 0.01 is 100000000 and is refused. Debit CashBack
    // may have seven: 99999.99 passes, 100000.00 does not. With 974 open items a sale is taken,
    // with 975 it is not. BatchNo 4294967297 is 2^32 + 1, which would look like batch 1 if it were
    // cut to 32 bits.
    const std::vector<FieldCase> cases = {
        // Common fields.
        {"no TStream", kCredit, {"-TStream", "-MerchantID"}, 4019, 0},
        {"unknown TStream", kCredit, {"TStream=transaction", "-MerchantID"}, 100221, 0},
        {"no MerchantID", kCredit, {"-MerchantID", "LaneID=1-2"}, 4018, 0},
        {"ClientID with a control byte", kCredit, {"ClientID=C\t9", "-TranType"}, 100257, 0},
        {"LaneID with a dash", kCredit, {"LaneID=12-4", "-TranType"}, 100257, 0},
        {"LaneID with a non-ASCII letter", kCredit, {"LaneID=AB\xc3\xa9"}, 100257, 0},
        {"no TranType", kCredit, {"-TranType", "-InvoiceNo"}, 100201, 0},
        {"no InvoiceNo", kCredit, {"-InvoiceNo", "-RefNo"}, 4022, 0},
        {"EBT without InvoiceNo", kCredit, {"TranType=EBT", "-InvoiceNo"}, 4022, 0},
        {"InvoiceNo with a control byte",
         kCredit,
         {"InvoiceNo=INV\x03"
          "1",
          "-RefNo"},
         100229,
         0},
        {"no RefNo", kCredit, {"-RefNo", "OriginalAuthorized=x"}, 4023, 0},
        {"RefNo with a control byte", kCredit, {"RefNo=R\x1b[0m", "OriginalAuthorized=x"}, 100207, 0},
        {"OriginalAuthorized not an amount",
         kCredit,
         {"OriginalAuthorized=5.0", "EncryptedFormat=x"},
         100232,
         0},
        {"OriginalAuthorized negative", kCredit, {"OriginalAuthorized=-5.00"}, 100232, 0},
        {"unknown reader format", kCredit, {"EncryptedFormat=UniMag", "TranType=EBT"}, 100252, 0},
        {"reader block missing", kCredit, {"EncryptedFormat=UniMagIIKtx", "EncryptedKey=" + kKsn}, 100254, 0},
        {"reader KSN missing", kCredit, {"EncryptedFormat=InfiniteKtx", "EncryptedBlock=00"}, 100255, 0},
        {"reader KSN of 19 characters",
         kCredit,
         {"EncryptedFormat=UniMagSecureMagKtx", "EncryptedBlock=00", "EncryptedKey=" + kKsn.substr(1)},
         100255,
         0},
        {"reader block of odd length",
         kCredit,
         {"EncryptedFormat=UniMagIIKtx", "EncryptedBlock=000", "EncryptedKey=" + kKsn},
         100254,
         0},
        {"reader KSN with counter 0",
         kCredit,
         {"EncryptedFormat=UniMagIIKtx", "EncryptedBlock=00", "EncryptedKey=FFFF9876543210E00000"},
         100255,
         0},
        {"reader block without track data drops AcctNo",
         kCredit,
         {"EncryptedFormat=UniMagIIKtx", "EncryptedBlock=", "EncryptedKey=" + kKsn},
         100204,
         0},
        {"TranType EBT", kCredit, {"TranType=EBT"}, 100201, 0},
        {"TranType in lower case", kCredit, {"TranType=credit"}, 100201, 0},
        // Credit.
        {"credit without TranCode", kCredit, {"-TranCode", track38}, 100219, 0},
        {"credit TranCode unknown", kCredit, {"TranCode=sale"}, 100219, 0},
        {"Track2 of 38 characters", kCredit, {track38, "-Purchase"}, 100212, 0},
        {"neither Track2 nor AcctNo", kCredit, {"-AcctNo", "-ExpDate"}, 100204, 0},
        {"keyed without ExpDate", kCredit, {"-ExpDate", "FSAPrescription=1"}, 100205, 0},
        {"keyed ExpDate of five characters", kCredit, {"ExpDate=1225 "}, 100205, 0},
        {"FSAPrescription", kCredit, {"FSAPrescription=1.0", "FSAVision=x"}, 100248, 0},
        {"FSAVision", kCredit, {"FSAVision=1,00", "FSADental=x"}, 100249, 0},
        {"FSADental", kCredit, {"FSADental=-1.00", "FSAClinical=x"}, 100250, 0},
        {"FSAClinical", kCredit, {"FSAClinical=", "AcctNo=4111111"}, 100251, 0},
        {"card text of 7 characters", kCredit, {"AcctNo=4111111", "-Purchase"}, 100204, 0},
        {"PreAuth without Authorize", kCredit, {"TranCode=PreAuth", "-Purchase"}, 100208, 0},
        {"PreAuth without Purchase",
         kCredit,
         {"TranCode=PreAuth", "Authorize=10.00", "-Purchase"},
         100211,
         0},
        {"PreAuth with a bad Gratuity",
         kCredit,
         {"TranCode=PreAuth", "Authorize=10.00", "Gratuity=1"},
         100210,
         0},
        {"PreAuth Authorize 0.00", kCredit, {"TranCode=PreAuth", "Authorize=0.00"}, 100208, 0},
        {"Sale without Purchase", kCredit, {"-Purchase", "Gratuity=x"}, 100211, 0},
        {"Sale Purchase 12.5", kCredit, {"Purchase=12.5"}, 100211, 0},
        {"Sale Purchase negative", kCredit, {"Purchase=-12.50"}, 100211, 0},
        {"Sale Purchase with a dash inside", kCredit, {"Purchase=1-2.50"}, 100211, 0},
        {"Sale Gratuity negative", kCredit, {"Gratuity=-1.00"}, 100210, 0},
        {"Sale Purchase 0.00", kCredit, {"Purchase=0.00", "AcctNo=1234567812345670"}, 100208, 0},
        {"Return Purchase 0.00 and Gratuity 0.00",
         kCredit,
         {"TranCode=Return", "Purchase=0.00", "Gratuity=0.00"},
         100208,
         0},
        {"Sale total over eight digits",
         kCredit,
         {"Purchase=999999.99", "Gratuity=0.01", "AcctNo=1234567812345670"},
         100208,
         0},
        {"Balance Purchase over eight digits",
         kCredit,
         {"TranCode=Balance", "Purchase=1234567890", "AcctNo=1234567812345670"},
         100208,
         0},
        {"Balance without Purchase", kCredit, {"TranCode=Balance", "-Purchase"}, 100211, 0},
        {"Balance Purchase negative", kCredit, {"TranCode=Balance", "Purchase=-1.00"}, 100211, 0},
        {"card brand OTHER", kCredit, {"AcctNo=1234567812345670"}, 4040, 0},
        {"VISA-shaped number with a control character",
         kCredit,
         {"AcctNo=4111111111111\t11", "TranCode=VoidSale"},
         4017,
         0},
        {"VISA-shaped number with a letter",
         kCredit,
         {"AcctNo=41111111111111A1", "TranCode=VoidSale"},
         4017,
         0},
        {"Luhn check fails", kCredit, {"AcctNo=4111111111111112", "TranCode=VoidSale"}, 4017, 0},
        {"VoidSale without AuthCode", kCredit, {"TranCode=VoidSale"}, 100206, 0},
        {"VoiceAuth without AuthCode", kCredit, {"TranCode=VoiceAuth"}, 100206, 0},
        {"PreAuthCapture without AuthCode", kCredit, {"TranCode=PreAuthCapture"}, 100206, 0},
        {"Sale with 975 open items", kCredit, {}, 4050, 0, 975},
        {"ZeroAuth with 975 open items", kCredit, {"TranCode=ZeroAuth", "-Purchase"}, 4050, 0, 975},
        {"Sale", kCredit, {}, 1003, 1, 974},
        {"Return", kCredit, {"TranCode=Return"}, 1003, 2},
        {"Sale total of eight digits", kCredit, {"Purchase=999999.98", "Gratuity=0.01"}, 1003, 1},
        {"VoidSale", kCredit, {"TranCode=VoidSale", "AuthCode=A1"}, 1003, 3, 975},
        {"VoidReturn without AuthCode", kCredit, {"TranCode=VoidReturn"}, 1003, 4},
        {"VoiceAuth", kCredit, {"TranCode=VoiceAuth", "AuthCode=A1"}, 1003, 5},
        {"AuthOnly", kCredit, {"TranCode=AuthOnly"}, 1003, 6},
        {"ZeroAuth without Purchase", kCredit, {"TranCode=ZeroAuth", "-Purchase"}, 1003, 7},
        {"PreAuth", kCredit, {"TranCode=PreAuth", "Authorize=15.00"}, 1003, 8},
        {"PreAuthCapture", kCredit, {"TranCode=PreAuthCapture", "AuthCode=A1"}, 1003, 9, 975},
        {"Adjust", kCredit, {"TranCode=Adjust", "AuthCode=A1"}, 1003, 9},
        {"Balance Purchase 0.00", kCredit, {"TranCode=Balance", "Purchase=0.00"}, 1003, 13, 975},
        // Debit.
        {"debit without TranCode", kDebit, {"-TranCode", "-Track2"}, 100219, 0},
        {"debit TranCode VoidSale", kDebit, {"TranCode=VoidSale"}, 100219, 0},
        {"debit without Track2", kDebit, {"-Track2", "-Purchase"}, 100212, 0},
        {"debit Track2 of 7 characters", kDebit, {"Track2=4111111"}, 100212, 0},
        {"debit Track2 of 38 characters", kDebit, {track38}, 100212, 0},
        {"debit without Purchase", kDebit, {"-Purchase", "CashBack=x"}, 100211, 0},
        {"debit Purchase negative", kDebit, {"Purchase=-20.00"}, 100211, 0},
        {"debit CashBack of eight digits", kDebit, {"CashBack=100000.00", "Gratuity=x"}, 100209, 0},
        {"debit CashBack negative", kDebit, {"CashBack=-1.00"}, 100209, 0},
        {"debit Gratuity", kDebit, {"Gratuity=1.0", "-PINBlock"}, 100210, 0},
        {"debit total 0.00", kDebit, {"Purchase=0.00", "CashBack=0.00", "-PINBlock"}, 100208, 0},
        {"debit total over eight digits",
         kDebit,
         {"Purchase=999999.99", "CashBack=0.01", "-PINBlock"},
         100208,
         0},
        {"debit PINBlock of 15", kDebit, {"PINBlock=0123456789ABCDE", "-DervdKey"}, 100213, 0},
        {"debit without PINBlock", kDebit, {"-PINBlock"}, 100213, 0},
        {"debit DervdKey of 15", kDebit, {"DervdKey=FFFF9876543210E"}, 100214, 0},
        {"debit DervdKey of 21", kDebit, {"DervdKey=FFFF9876543210E00001A"}, 100214, 0},
        {"debit Sale with 975 open items", kDebit, {}, 4050, 0, 975},
        {"debit Return with 975 open items", kDebit, {"TranCode=Return"}, 4050, 0, 975},
        {"debit Sale", kDebit, {"CashBack=99999.99"}, 1003, 14},
        {"debit Return", kDebit, {"TranCode=Return"}, 1003, 15},
        // By record number.
        {"by record number without Purchase", kByRecordNo, {"-Purchase", "-RecordNo"}, 100211, 0},
        {"by record number with a bad Gratuity", kByRecordNo, {"Gratuity=.5", "-RecordNo"}, 100210, 0},
        {"by record number total over eight digits",
         kByRecordNo,
         {"Purchase=999999.99", "Gratuity=0.01", "-RecordNo"},
         100208,
         0},
        {"by record number without RecordNo", kByRecordNo, {"-RecordNo"}, 100231, 0},
        {"by record number with an empty RecordNo", kByRecordNo, {"RecordNo="}, 100231, 0},
        {"VoidSaleByRecordNo", kByRecordNo, {}, 1003, 10, 975},
        {"VoidReturnByRecordNo", kByRecordNo, {"TranCode=VoidReturnByRecordNo"}, 1003, 11},
        {"AdjustByRecordNo with Purchase 0.00",
         kByRecordNo,
         {"TranCode=AdjustByRecordNo", "Purchase=0.00"},
         1003,
         12},
        // Administrative commands.
        {"admin without TranCode", kAdmin, {"-TranCode"}, 100219, 0},
        {"admin without TranType", kAdmin, {"-TranType"}, 100219, 0},
        {"admin TranType Credit", kAdmin, {"TranType=Credit"}, 100219, 0},
        {"admin TranCode unknown", kAdmin, {"TranCode=Sale"}, 100219, 0},
        {"BatchNumber without BatchNo", kAdmin, {"TranCode=BatchNumber"}, 100222, 0},
        {"BatchNumber 0", kAdmin, {"TranCode=BatchNumber", "BatchNo=0"}, 100222, 0},
        {"BatchNumber 1000", kAdmin, {"TranCode=BatchNumber", "BatchNo=1000"}, 100222, 0},
        {"BatchNumber not a number", kAdmin, {"TranCode=BatchNumber", "BatchNo=x7"}, 100222, 0},
        {"BatchNumber beyond 32 bits", kAdmin, {"TranCode=BatchNumber", "BatchNo=4294967297"}, 100222, 0},
        {"BatchSummary", kAdmin, {"TranCode=BatchSummary"}, 1003, 17, 975},
        {"BatchClose", kAdmin, {}, 1003, 18, 975},
        {"BatchNumber", kAdmin, {"TranCode=BatchNumber", "BatchNo=7"}, 1003, 19},
        {"BatchClear", kAdmin, {"TranCode=BatchClear"}, 1003, 20},
        {"DeleteHolds", kAdmin, {"TranCode=DeleteHolds"}, 1003, 21},
        {"ServerVersion without TranType", kAdmin, {"TranCode=ServerVersion", "-TranType"}, 1003, 22},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every row, so that a row with 975 open items does not make the following ones
        // fail with 4050.
        openItems_.Set(c.openItems);
        const CTranRequest request = Parse(Edit(c.base, c.edits));
        EXPECT_EQ(request.m_ReturnCode, c.code);
        EXPECT_EQ(request.m_Kind, c.kind);
        // BatchClose, BatchNumber, BatchClear and DeleteHolds, kinds 18 to 21, get a class of
        // their own. BatchSummary (17) and ServerVersion (22) are administrative too but are
        // handled in class 0.
        const bool exclusive = c.kind == 18 || (c.kind >= 19 && c.kind <= 21);
        EXPECT_EQ(request.m_RequestClass, c.kind == 0 ? 2 : exclusive ? 3 : 0);
        EXPECT_EQ(request.m_State, kStateBuilt);
    }
}

// An account number is digits. Each of these would pass the check digit if a character other than a digit
// counted by its code minus '0': they are refused as a bad check digit, keyed or as a track's account part,
// and the same number with that character a digit is taken.
TEST_F(TranRequestParserTest, AccountNumberHoldingAnythingButDigitsIsRefusedAsABadCheckDigit) {
    // The tab row shows the arithmetic. A tab has code 9, which gives 9 - 48 = -39 in a place that
    // Luhn does not double. The other fifteen digits add up to 29, so the sum is -10, a multiple
    // of 10, and a check that only looked at the sum would pass it.
    struct Case {
        const char* name;
        std::string account;
        std::string digits;  // the same number as it should have been typed
    };
    const std::vector<Case> cases = {
        {"a typed escape at its end", "411111111105\\x09", "4111111111050004"},
        {"a letter", "4111x11111111115", "4111111111111111"},
        {"an upper-case letter", "411111111111H111", "4111111111111111"},
        {"a backslash", "4111\\11111111117", "4111111111111111"},
        {"a blank", "4111 11111111115", "4111111111111111"},
        {"a dash", "4111-11111111119", "4111111111111111"},
        {"a tab", "4111111111111\t11", "4111111111111111"},
        {"an ETX",
         "4111\x03"
         "11111111113",
         "4111111111111111"},
        {"a DEL",
         "4111\x7f"
         "11111111110",
         "4111111111111111"},
        {"a UTF-8 letter",
         "4111\xc3\xa9"
         "1111111118",
         "4111111111111111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The all-digit number is parsed first and must be taken, which shows that the rest of the
        // request is in order and the odd character decides.
        EXPECT_EQ(1, Parse(Edit(kCredit, {"AcctNo=" + c.digits})).m_Kind);
        const CTranRequest keyed = Parse(Edit(kCredit, {"AcctNo=" + c.account}));
        EXPECT_EQ(4017, keyed.m_ReturnCode);
        EXPECT_EQ(0, keyed.m_Kind);
        EXPECT_EQ(kClassRefused, keyed.m_RequestClass);
    }
    // The account part of a track is checked as a keyed number is (a track's control byte is refused as a
    // bad track before).
    for (const Case& c : cases) {
        if (HoldsControlByte(c.account)) continue;
        SCOPED_TRACE(std::string("swiped, ") + c.name);
        // With the keyed fields gone, the account can come from the track alone.
        const std::vector<std::string> swiped = {"-AcctNo", "-ExpDate"};
        // The list is copied for each call, so a Track2 edit from one call does not carry over
        // into the next.
        auto track = [&](const std::string& account) {
            std::vector<std::string> edits = swiped;
            edits.push_back("Track2=" + account + "=2512101");
            return Parse(Edit(kCredit, edits));
        };
        EXPECT_EQ(1, track(c.digits).m_Kind);
        const CTranRequest refused = track(c.account);
        EXPECT_EQ(4017, refused.m_ReturnCode);
        EXPECT_EQ(0, refused.m_Kind);
    }
}

// ---- Control bytes in the fields that reach a processor message ----

// One field that goes into a processor message or a batch record, in a request that is accepted as it
// stands. The control bytes go in at `at`; a fixed-length field keeps its length, so only the byte decides.
struct ControlByteCase {
    const char* name;
    std::string base;
    // The rest must make the request acceptable once the tested field is added; the well-formed
    // value is parsed first to prove it.
    std::vector<std::string> edits;  // the rest of the request
    std::string tag;
    // Two values are longer than what the parser keeps: an OperatorID of 22 characters, cut to 20,
    // and an AuthCode of 7, cut to 6. Their control byte sits in the part cut off, so the check
    // has to see the field before the cut.
    std::string value;  // well formed
    // At most the length of the value, where the bytes are appended, as for the Purchase "1" at 1.
    // std::string::insert throws for anything beyond.
    size_t at;
    // For Address, Zip, CVVData and AcqRefData this is 1003, the same code as for an accepted
    // request. Such a refusal shows in the kind 0 and class 2 alone, so the return code is not
    // enough to recognise it.
    int32_t code;
    int32_t kind;  // of the well-formed request
};

TEST_F(TranRequestParserTest, ControlByteInAFieldThatReachesTheProcessorIsRefusedWithItsCode) {
    const std::vector<std::string> swiped = {"-AcctNo", "-ExpDate"};
    const std::vector<ControlByteCase> cases = {
        {"ExpDate", kCredit, {}, "ExpDate", "1225", 2, 100205, 1},
        {"Address", kCredit, {"Zip=12345"}, "Address", "1 MAIN ST 9", 6, 1003, 1},
        {"Zip", kCredit, {}, "Zip", "12345", 2, 1003, 1},
        {"CVVData of a keyed card", kCredit, {}, "CVVData", "123", 1, 1003, 1},
        {"CVVData of a swiped card",
         kCredit,
         {"-AcctNo", "-ExpDate", "Track2=4111111111111111=2512101"},
         "CVVData",
         "123",
         1,
         1003,
         1},
        {"AcqRefData", kCredit, {}, "AcqRefData", "K1234567890123456789", 12, 1003, 1},
        {"OperatorID", kCredit, {}, "OperatorID", "CLERK1", 0, 100202, 1},
        {"OperatorID beyond its cut", kCredit, {}, "OperatorID", std::string(22, 'o'), 21, 100202, 1},
        {"OperatorID of an administrative command", kAdmin, {}, "OperatorID", "CLERK1", 2, 100202, 18},
        {"credit Track2 account part", kCredit, swiped, "Track2", "4111111111111111=2512101", 4, 100212, 1},
        {"credit Track2 after =", kCredit, swiped, "Track2", "4111111111111111=2512101", 22, 100212, 1},
        {"credit Track2 expiry", kCredit, swiped, "Track2", "4111111111111111=2512101", 19, 100212, 1},
        {"debit Track2 account part", kDebit, {}, "Track2", "4111111111111111=2512101", 4, 100212, 14},
        {"debit Track2 after =", kDebit, {}, "Track2", "4111111111111111=2512101", 20, 100212, 14},
        {"PINBlock", kDebit, {}, "PINBlock", "0123456789ABCDEF", 8, 100213, 14},
        {"DervdKey", kDebit, {}, "DervdKey", "FFFF9876543210E00001", 10, 100214, 14},
        {"VoidSale AuthCode", kCredit, {"TranCode=VoidSale"}, "AuthCode", "A1B2", 2, 100206, 3},
        {"VoidReturn AuthCode", kCredit, {"TranCode=VoidReturn"}, "AuthCode", "A1B2", 2, 100206, 4},
        {"VoiceAuth AuthCode", kCredit, {"TranCode=VoiceAuth"}, "AuthCode", "AB12", 2, 100206, 5},
        {"VoiceAuth AuthCode beyond its cut",
         kCredit,
         {"TranCode=VoiceAuth"},
         "AuthCode",
         "ABCDEFG",
         6,
         100206,
         5},
        {"PreAuthCapture AuthCode", kCredit, {"TranCode=PreAuthCapture"}, "AuthCode", "AB12", 0, 100206, 9},
        {"Sale Purchase", kCredit, {}, "Purchase", "12.50", 2, 100211, 1},
        {"Balance Purchase", kCredit, {"TranCode=Balance"}, "Purchase", "1", 1, 100211, 13},
        {"InvoiceNo", kCredit, {}, "InvoiceNo", "1001", 2, 100229, 1},
        {"RefNo", kCredit, {}, "RefNo", "R1001", 2, 100207, 1},
    };
    // DEL lies above the printable characters, not below the blank, so a check for codes under
    // 0x20 alone would miss it. CR LF puts in two bytes at once.
    const std::pair<const char*, std::string> controls[] = {
        {"ETX", "\x03"}, {"RS", "\x1e"}, {"CR LF", "\r\n"}, {"DEL", "\x7f"}};
    for (const ControlByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> edits = c.edits;
        // The tested field must be the last edit: the inner loop overwrites the back of the list
        // to swap its value.
        edits.push_back(c.tag + "=" + c.value);
        const CTranRequest good = Parse(Edit(c.base, edits));
        EXPECT_EQ(good.m_ReturnCode, 1003);
        EXPECT_EQ(good.m_Kind, c.kind);
        // These fields are refused for a wrong length with the same code as for a control byte. A
        // longer value would be refused either way and prove nothing about the byte.
        const bool fixedLength = c.tag == "ExpDate" || c.tag == "PINBlock" || c.tag == "DervdKey";
        for (const auto& [controlName, control] : controls) {
            SCOPED_TRACE(controlName);
            std::string value = c.value;
            value.insert(c.at, control);
            // Cuts the tail to the old length: "1225" with ETX at 2 becomes "12", ETX, "2". The
            // position is inside the value, so the control byte itself survives the cut.
            if (fixedLength) value.resize(c.value.size());
            edits.back() = c.tag + "=" + value;
            const CTranRequest refused = Parse(Edit(c.base, edits));
            EXPECT_EQ(refused.m_ReturnCode, c.code);
            EXPECT_EQ(refused.m_Kind, 0);
            EXPECT_EQ(refused.m_RequestClass, 2);
        }
    }
}

TEST_F(TranRequestParserTest, ControlByteInACardReadersTrackIsRefused) {
    // The track comes out of the decrypted block and then has to pass the same control-byte rule
    // as a Track2 sent in clear. The ';' and '?' around it are the track's start and end marks.
    auto withTrack = [&](const std::string& track) {
        return Parse(Edit(kCredit, {"EncryptedFormat=UniMagIIKtx", "EncryptedKey=" + kKsn,
                                    "EncryptedBlock=" + ReaderBlock("%B;" + track + "?", kReaderKey, kKsn)}));
    };
    EXPECT_EQ(withTrack("4111111111111111=2512101").m_Kind, 1);
    // The same track as in the accepted call with an ETX inside the expiry. The literal is broken
    // after the escape because the digits that follow would be read as part of it.
    const CTranRequest refused = withTrack(
        "4111111111111111=25\x03"
        "12101");
    EXPECT_EQ(refused.m_ReturnCode, 100212);
    EXPECT_EQ(refused.m_Kind, 0);
}

// ---- What a parsed request holds ----

TEST_F(TranRequestParserTest, KindNamesCardTypesAndGroups) {
    struct Case {
        std::string clear;
        // Adjust shares kind 9 with PreAuthCapture and takes its name, so the name does not always
        // repeat the TranCode.
        std::string kindName;
        // A credit card gets the brand of its number. A debit request is "Debit" whatever the
        // number looks like, and administrative commands leave it empty.
        std::string cardType;
        // 0 for credit, by-record-number and BatchSummary requests. The debit Return has 1,
        // BatchClose 2, BatchNumber 3 and DeleteHolds 4.
        int32_t group;
    };
    const std::vector<Case> cases = {
        {Edit(kCredit, {"TranCode=Adjust", "AuthCode=A1"}), "PreAuthCapture", "VISA", 0},
        {Edit(kCredit, {"AcctNo=378282246310005"}), "Sale", "AMEX", 0},
        {Edit(kDebit, {"TranCode=Return"}), "Return", "Debit", 1},
        {Edit(kByRecordNo, {"TranCode=AdjustByRecordNo"}), "AdjustByRecordNo", "UNDETERMINED", 0},
        {Edit(kAdmin, {}), "BatchClose", "", 2},
        {Edit(kAdmin, {"TranCode=BatchNumber", "BatchNo=7"}), "BatchNumber", "", 3},
        {Edit(kAdmin, {"TranCode=DeleteHolds"}), "DeleteHolds", "", 4},
        {Edit(kAdmin, {"TranCode=BatchSummary"}), "BatchSummary", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kindName);
        const CTranRequest request = Parse(c.clear);
        EXPECT_EQ(request.m_ReturnCode, 1003);
        EXPECT_EQ(request.m_KindName, c.kindName);
        EXPECT_EQ(request.m_CardType, c.cardType);
        EXPECT_EQ(request.m_CommandGroup, c.group);
    }
}

// The four digits behind the '=' are year and month, and the request keeps month and year: 2512
// becomes "1225", the same form as a keyed ExpDate.
TEST_F(TranRequestParserTest, SwipedTrack2GivesAccountAndReorderedExpiry) {
    const CTranRequest swiped =
        Parse(Edit(kCredit, {"-AcctNo", "-ExpDate", "Track2=4111111111111111=25121010000",
                             "AccountSource=Contactless"}));
    EXPECT_EQ(swiped.m_ReturnCode, 1003);
    EXPECT_TRUE(swiped.m_Swiped);
    EXPECT_TRUE(swiped.m_Contactless);
    EXPECT_EQ(swiped.m_AcctNo, "4111111111111111");
    EXPECT_EQ(swiped.m_ExpDate, "1225");
    EXPECT_EQ(swiped.m_Track2, "4111111111111111=25121010000");

    // Three digits behind the '=' are too few for an expiry. The request is still accepted, with
    // an empty m_ExpDate, although the base's keyed ExpDate of 1225 is still in the text.
    const CTranRequest shortTail = Parse(Edit(kCredit, {"-AcctNo", "Track2=4111111111111111=251"}));
    EXPECT_EQ(shortTail.m_ReturnCode, 1003);
    EXPECT_EQ(shortTail.m_AcctNo, "4111111111111111");
    EXPECT_EQ(shortTail.m_ExpDate, "");  // a keyed ExpDate is not read for a swiped card

    const CTranRequest keyed =
        Parse(Edit(kCredit, {"AccountSource=Contactless", "Zip=", "Address=1 Main St"}));
    EXPECT_FALSE(keyed.m_Swiped);
    // AccountSource counts for a swiped card; the same value on a keyed one leaves the flag off.
    EXPECT_FALSE(keyed.m_Contactless);
    EXPECT_TRUE(keyed.m_AddressGiven);
    EXPECT_EQ(keyed.m_ExpDate, "1225");
    EXPECT_EQ(keyed.m_Address, "1 Main St");
}

// Some fields keep their start and others their end. AuthCode, OperatorID and TerminalID keep the
// first 6, 20 and 24 characters; RefNo, InvoiceNo and LaneID keep the last 16, 10 and 8, where
// running numbers differ. In AuthCode and RefNo '_' becomes a blank: "AB_12345" gives "AB 123".
TEST_F(TranRequestParserTest, TextFieldsAreCutAndSwapped) {
    const CTranRequest request =
        Parse(Edit(kCredit, {"TranCode=VoidSale", "AuthCode=AB_12345", "RefNo=0123456789_abcdefXY",
                             "InvoiceNo=123456789012", "OperatorID=" + std::string(25, 'o'), "Memo=a=b",
                             "TerminalID=" + std::string(30, 't'), "LaneID=ABCDEFGHIJ", "ClientID=C9",
                             "PartialAuth=Allow", "CVVData=123", "CVVResult=M", "AVSResult=Y",
                             "AcqRefData=acq", "MerchantID=1", "MerchantID=2"}));
    EXPECT_EQ(request.m_ReturnCode, 1003);
    EXPECT_EQ(request.m_ApprovalCode, "AB 123");
    EXPECT_EQ(request.m_RefNo, "3456789 abcdefXY");
    EXPECT_EQ(request.m_InvoiceNo, "3456789012");
    EXPECT_EQ(request.m_OperatorID, std::string(20, 'o'));
    // A field is split at its first '=', so a later one belongs to the value.
    EXPECT_EQ(request.m_Memo, "a=b");
    EXPECT_EQ(request.m_TerminalID, std::string(24, 't'));
    EXPECT_EQ(request.m_LaneID, "CDEFGHIJ");
    EXPECT_EQ(request.m_ClientID, "C9");
    EXPECT_EQ(request.m_MerchantID, "2");
    EXPECT_TRUE(request.m_PartialAllowed);
    EXPECT_TRUE(request.m_CVVGiven);
    EXPECT_EQ(request.m_CVVData, "123");
    EXPECT_EQ(request.m_HostResponse.m_CVVResult, "M");
    EXPECT_EQ(request.m_HostResponse.m_AVSResult, "Y");
    EXPECT_EQ(request.m_AcqRefData, "acq");
    EXPECT_EQ(request.m_Stream, "Transaction");

    // ClientID stands in for the lane when LaneID is absent. A LaneID that is sent empty counts as
    // given, so the next call gets an empty lane.
    EXPECT_EQ(Parse(Edit(kCredit, {"ClientID=C9"})).m_LaneID, "C9");
    EXPECT_EQ(Parse(Edit(kCredit, {"ClientID=C9", "LaneID="})).m_LaneID, "");
    // The value is compared with its case: "Allow" switches it on, "allow" does not.
    EXPECT_FALSE(Parse(Edit(kCredit, {"PartialAuth=allow"})).m_PartialAllowed);
    // A leading blank, a plus sign and text behind the digits are accepted, and the number is
    // filled up to three digits: " +7x" gives "007". Text in front, as in "x7", is refused in the
    // field rules.
    EXPECT_EQ(Parse(Edit(kAdmin, {"TranCode=BatchNumber", "BatchNo= +7x"})).m_NewBatchNo, "007");
}

// Memo is kept uncut (to 64 characters) for the store, and echoed as its first 20 characters after the stored
// text's mask, as the batch keeps it: a run of 13 or more digits across the 20th character is masked before
// the cut, Luhn-valid or not, however a clerk joined it; anything else echoes as sent.
TEST_F(TranRequestParserTest, MemoIsMaskedBeforeItIsCut) {
    // The order matters in the first row: "Card no " takes 8 of the 20 characters, so cutting
    // first would leave 12 digits, one short of a maskable run, and they would be echoed in clear.
    // Masked first, those 12 places are X.
    struct Case {
        const char* name;
        std::string memo;
        // At most 20 bytes, not characters: the row with UTF-8 dashes ends after two groups of X
        // because its blanks take two bytes and its dashes three. A masked card's last four digits
        // stay readable if they fall before the cut.
        std::string echoed;
    };
    const std::vector<Case> cases = {
        {"card across the cut", "Card no 4111111111111111", "Card no XXXXXXXXXXXX"},
        {"card typed with dots", "Card no 4111.1111.1111.1111", "Card no XXXX.XXXX.XX"},
        {"near-card failing the check", "Card no 4111111111111112", "Card no XXXXXXXXXXXX"},
        {"wrapped over two lines", "Card 4532 0173 9586\r\n0409", "Card XXXX XXXX XXXX\r"},
        {"pasted with TABs", "4532\t0173 9586\t0409", "XXXX\tXXXX XXXX\t0409"},
        {"an en dash between UTF-8 no-break spaces",
         "4532\xC2\xA0\xE2\x80\x93\xC2\xA0"
         "0173\xC2\xA0\xE2\x80\x93\xC2\xA0"
         "9586\xC2\xA0\xE2\x80\x93\xC2\xA0"
         "0409",
         "XXXX\xC2\xA0\xE2\x80\x93\xC2\xA0"
         "XXXX\xC2\xA0\xE2\x80\x93"},
        {"a date and a table stay", "Due 2024-01-15, table 7", "Due 2024-01-15, tabl"},
        {"card starting past the cut", std::string(30, 'm') + "4111111111111111", std::string(20, 'm')},
        // A POS's own mask ends at its four digits: a number after it stays, a card after it is masked.
        {"a POS's mask then a number", "XXXX0366 123456787", "XXXX0366 123456787"},
        {"a POS's mask then a card", "XXXX0366 4532015112830366", "XXXX0366 XXXXXXXXXXX"},
        // A card typed after a run of X joins the X, in groups of any size, mistyped or not.
        {"a card after X in groups of four and twelve", "XX 4532 015112830366", "XX XXXX XXXXXXXX0366"},
        {"a card right behind the X", "XXX3528 916111953653", "XXXXXXX XXXXXXXX3653"},
        {"a mistyped card after X", "XXXX 4111 1111 1111 1112", "XXXX XXXX XXXX XXXX "},
        {"X then a number that is no card", "XXXX 123456789", "XXXX 123456789"},
        {"a POS's mask then a phone number", "XXXX0366 555 123 4567", "XXXX0366 555 123 456"},
        // A card of a brand outside the card-brand table, or of the table with a digit left out, after X.
        {"a card of 300 to 305 after X", "XXXX 3056 9309 0259 04", "XXXX XXXX XXXX XX59 "},
        {"a 6759 card after X", "XX 6759 1234 5678 9015 lane 4", "XX XXXX XXXX XXXX 90"},
        {"a table card with a digit left out after X", "XXXX 5555 5555 5555 444", "XXXX XXXX XXXX XXX5 "},
        // A swipe typed into the memo: no data and no name past the account's last four.
        {"a swipe", "%B5555555555554444^SMITH/ANNA^2712101777777777?", "%BXXXXXXXXXXXX4444^X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CTranRequest request = Parse(Edit(kCredit, {"Memo=" + c.memo}));
        EXPECT_EQ(request.m_ReturnCode, 1003);
        EXPECT_EQ(request.m_Memo, c.echoed);
        // This field keeps the text as sent, card digits included; the mask applies to m_Memo.
        EXPECT_EQ(request.m_MemoUncut, c.memo);
    }
    // 67 characters, of which the first 64 stay: the sixty 'a' and "bcde".
    const std::string longMemo = std::string(60, 'a') + "bcdefgh";
    EXPECT_EQ(Parse(Edit(kCredit, {"Memo=" + longMemo})).m_MemoUncut, longMemo.substr(0, 64));
}

// Amounts are kept as digit texts without the point, so 12.50 is "1250". A field taken from the
// request keeps its zeros ("005" for 0.05), while a computed total has none ("5").
TEST_F(TranRequestParserTest, AmountsAsCentsDigits) {
    struct Case {
        const char* name;
        std::string clear;
        // For a sale, debit or by-record-number request authorize is the total: 1250 + 125 = 1375,
        // or 2000 + 9999999 + 1 = 10002000 with cash back and gratuity. A PreAuth takes the
        // Authorize field and adds nothing to it. ZeroAuth sets authorize and purchase to "000"
        // and drops the gratuity. An amount that was not sent stays empty.
        std::string authorize, purchase, gratuity, cashBack;
    };
    const std::vector<Case> cases = {
        {"sale with gratuity", Edit(kCredit, {"Gratuity=1.25", "Authorize=99.00"}), "1375", "1250", "125",
         ""},
        {"sale of cents", Edit(kCredit, {"Purchase=0.05"}), "5", "005", "", ""},
        {"pre-authorisation", Edit(kCredit, {"TranCode=PreAuth", "Authorize=20.00", "Gratuity=2.00"}), "2000",
         "1250", "200", ""},
        {"zero-amount authorisation", Edit(kCredit, {"TranCode=ZeroAuth", "Gratuity=5.00"}), "000", "000", "",
         ""},
        {"balance", Edit(kCredit, {"TranCode=Balance", "Purchase=+1"}), "1", "1", "", ""},
        {"debit", Edit(kDebit, {"CashBack=99999.99", "Gratuity=0.01"}), "10002000", "2000", "001", "9999999"},
        {"by record number", Edit(kByRecordNo, {"Gratuity=3.00"}), "1550", "1250", "300", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CTranRequest request = Parse(c.clear);
        EXPECT_EQ(request.m_ReturnCode, 1003);
        EXPECT_EQ(request.m_Authorize, c.authorize);
        EXPECT_EQ(request.m_Purchase, c.purchase);
        EXPECT_EQ(request.m_Gratuity, c.gratuity);
        EXPECT_EQ(request.m_CashBack, c.cashBack);
    }
    const CTranRequest health =
        Parse(Edit(kCredit, {"FSAPrescription=1.00", "FSAVision=2.00", "FSADental=3.00", "FSAClinical=4.00",
                             "OriginalAuthorized=9.99"}));
    // Four different amounts joined in a fixed order, so two values stored in each other's fields
    // would show.
    EXPECT_EQ(health.m_FSAPrescription.Raw() + health.m_FSAVision.Raw() + health.m_FSADental.Raw() +
                  health.m_FSAClinical.Raw(),
              "100200300400");
    EXPECT_EQ(health.m_OriginalAuthorized, "999");
}

TEST_F(TranRequestParserTest, MerchantCategoryOneLetsASaleNameItsAuthorizedAmount) {
    // With this category a sale's Authorize replaces the total of purchase and gratuity. The sale
    // in the amounts table, parsed with the default settings, sends 99.00 and gets 1375.
    SetMerchantCategory("1");
    EXPECT_EQ(Parse(Edit(kCredit, {"Authorize=20.00"})).m_Authorize, "2000");
    EXPECT_EQ(Parse(Edit(kCredit, {"Authorize=20.0"})).m_Authorize, "1250");  // not an amount: ignored
    // A well-formed amount that is zero or negative is an error, unlike the malformed one above,
    // which falls back to the Purchase of 1250.
    EXPECT_EQ(Parse(Edit(kCredit, {"Authorize=0.00"})).m_ReturnCode, 100208);
    EXPECT_EQ(Parse(Edit(kCredit, {"Authorize=-20.00"})).m_ReturnCode, 100208);
    // The category matters for Sale alone among the two commands tried here: Return keeps its own
    // total.
    EXPECT_EQ(Parse(Edit(kCredit, {"TranCode=Return", "Authorize=20.00"})).m_Authorize, "1250");

    // The parser reads the store at each parse, so the new category applies to the next request
    // without a restart of anything.
    SetMerchantCategory("4");
    EXPECT_EQ(Parse(Edit(kCredit, {"Authorize=20.00"})).m_Authorize, "1250");
}

TEST_F(TranRequestParserTest, RefusedRequestKeepsWhatWasParsedBefore) {
    // Edit puts Memo at the end of the text, behind the place where RefNo is missing, and it is
    // kept all the same. What counts is the order of the rules, not of the fields in the text.
    const CTranRequest request = Parse(Edit(kCredit, {"Memo=note", "-RefNo"}));
    EXPECT_EQ(request.m_ReturnCode, 4023);
    EXPECT_EQ(request.m_RequestClass, 2);
    EXPECT_EQ(request.m_MerchantID, "M1");
    EXPECT_EQ(request.m_Memo, "note");
    EXPECT_EQ(request.m_InvoiceNo, "1001");
    // The name belongs to kind 0; TranCode=Sale in the text does not give a refused request the
    // name of a sale.
    EXPECT_EQ(request.m_KindName, "INVALID");
}

TEST_F(TranRequestParserTest, CardReaderBlockGivesTheTrack) {
    // Holds track 1 and track 2 as a reader sends them. The parser takes the part between ';' and
    // '?', so the name and the first track do not reach m_Track2.
    const std::string clear = "%B4111111111111111^CARD/TEST^2512101?;4111111111111111=25121010000?";
    struct Case {
        const char* name;
        std::string format;
        Bytes baseKey;
        std::string ksn;
        int32_t code;
    };
    // The later counter is 7FC01 in hex and has ten one bits. DUKPT derives once for each one bit,
    // so this row goes through ten steps where the counter 1 needs a single one.
    const std::vector<Case> cases = {
        {"shared base key", "UniMagIIKtx", kReaderKey, kKsn, 1003},
        {"shared base key, SecureMag", "UniMagSecureMagKtx", kReaderKey, kKsn, 1003},
        {"its own base key", "InfiniteKtx", kOtherReaderKey, kKsn, 1003},
        {"a later counter", "UniMagIIKtx", kReaderKey, "FFFF9876543210E7FC01", 1003},
        // Under the wrong base key the block decrypts to noise without track data; the dropped AcctNo is
        // missed.
        {"the wrong base key", "InfiniteKtx", kReaderKey, kKsn, 100204},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request also names another account and expiry in clear. The checks below expect the
        // reader's values, so they would fail if the keyed ones won.
        const CTranRequest request = Parse(Edit(
            kCredit, {"AcctNo=5454545454545454", "ExpDate=0130", "EncryptedFormat=" + c.format,
                      "EncryptedKey=" + c.ksn, "EncryptedBlock=" + ReaderBlock(clear, c.baseKey, c.ksn)}));
        EXPECT_EQ(request.m_ReturnCode, c.code);
        // The refused row has no card data to compare: AcctNo was dropped and no track was found.
        if (c.code != 1003) continue;
        EXPECT_TRUE(request.m_Swiped);
        EXPECT_EQ(request.m_Track2, "4111111111111111=25121010000");
        EXPECT_EQ(request.m_AcctNo, "4111111111111111");
        EXPECT_EQ(request.m_ExpDate, "1225");
    }
}

TEST(OpenItemsCounter, BatchFullFromTheLimitForKindsThatAddToTheBatch) {
    COpenItemsCounter openItems{testsupport::TestLog()};
    // Everything but the counter is null, so IsBatchFull may use nothing else from the context.
    CServerContext context{};
    context.openItems = &openItems;
    // An empty request is enough, because the kind is passed in and not taken from the record. The
    // parser can therefore ask before it settles on a kind.
    const CTranRequest record;
    // Runs over the whole range of kinds, with 0 for a request that was not understood, so a new
    // kind number needs this bound raised and a decision in the line below.
    for (int32_t kind = 0; kind <= 22; ++kind) {
        SCOPED_TRACE(kind);
        // Sale, Return, VoiceAuth, AuthOnly, ZeroAuth and PreAuth, and the debit Sale and Return.
        // Voids, captures, the by-record-number kinds, Balance and the administrative commands go
        // through at the limit, so a full batch can still be corrected and closed.
        const bool adds = kind == 1 || kind == 2 || (kind >= 5 && kind <= 8) || kind == 14 || kind == 15;
        // 974 is the last count with room for one more item; at 975 the batch is full.
        openItems.Set(974);
        EXPECT_FALSE(record.IsBatchFull(context, kind));
        openItems.Set(975);
        EXPECT_EQ(record.IsBatchFull(context, kind), adds);
    }
}

}  // namespace
