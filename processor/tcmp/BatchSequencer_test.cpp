/*
 * Checks the numbering by comparing successive draws from a fresh sequencer in each test, so a
 * kind that wrongly moved a counter shows up in a later number.
 */
#include "processor/tcmp/BatchSequencer.h"

#include <gtest/gtest.h>

#include "server/request/TranRequest.h"

namespace {

TEST(BatchSequencer, NumbersByKind) {
    struct Case {
        int32_t kind;
        const char* expected;
    };
    // In order, on one sequencer: each row sees the counters as the rows before left them.
    const Case cases[] = {
        {kKindSale, "00001"},        {kKindPreAuth, "10001"},  {kKindReturn, "00002"},
        {kKindVoiceAuth, "00003"},   {kKindPreAuth, "10002"},  {kKindDebitSale, "00000"},
        {kKindDebitReturn, "00000"}, {kKindAuthOnly, "00000"}, {kKindZeroAuth, "00000"},
        {kKindBalance, "00000"},     {kKindReversal, "00000"}, {kKindSale, "00004"},
    };
    CBatchSequencer sequencer;
    for (const Case& c : cases) EXPECT_EQ(sequencer.NextForKind(c.kind), c.expected) << "kind " << c.kind;
    // Next shares the ordinary counter: the four ordinary rows took 1 to 4, and the held and
    // unnumbered rows left it alone.
    EXPECT_EQ(sequencer.Next(), "00005");
}

TEST(BatchSequencer, ResetRestartsBothCounters) {
    CBatchSequencer sequencer;
    // Reset takes the last numbers used, not the next ones, because each draw increments first.
    sequencer.Reset(41, 10250);
    EXPECT_EQ(sequencer.NextForKind(kKindSale), "00042");
    EXPECT_EQ(sequencer.NextForKind(kKindPreAuth), "10251");
    sequencer.Reset(0, 10000);
    EXPECT_EQ(sequencer.NextForKind(kKindReturn), "00001");
    EXPECT_EQ(sequencer.NextForKind(kKindPreAuth), "10001");
    // The counter does not wrap after five digits; the text grows to six.
    sequencer.Reset(99999, 10000);
    EXPECT_EQ(sequencer.Next(), "100000");
}

TEST(BatchSequencer, AssignNumbersOnlyOrdinaryKinds) {
    CBatchSequencer sequencer;
    CTranRequest voice;
    voice.m_Kind = kKindVoiceAuth;
    EXPECT_TRUE(sequencer.Assign(voice));
    EXPECT_EQ(voice.m_HostResponse.m_BatchSequenceNo, "00001");
    CTranRequest preAuth;
    preAuth.m_Kind = kKindPreAuth;
    EXPECT_FALSE(sequencer.Assign(preAuth));
    EXPECT_EQ(preAuth.m_HostResponse.m_BatchSequenceNo, "00000");
    // The refused PreAuth used up no number, so this one follows the voice authorisation's 00001.
    EXPECT_EQ(sequencer.Next(), "00002");
}

}  // namespace
