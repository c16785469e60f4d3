#include <gtest/gtest.h>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/VessaEngine.h"
#include "engine/grading/FormantGrader.h"

TEST(EngineLifetime, InitAndShutdownMayRepeat) {
    VessaEngineShutdown();  // without a preceding init
    EXPECT_FALSE(VessaEngineIsInitialized());
    VessaEngineInit();
    VessaEngineInit();
    EXPECT_TRUE(VessaEngineIsInitialized());
    VessaEngineShutdown();
    VessaEngineShutdown();
    EXPECT_FALSE(VessaEngineIsInitialized());
    VessaEngineInit();
    EXPECT_TRUE(VessaEngineIsInitialized());
    VessaEngineShutdown();
}

TEST(EngineLifetime, ShutdownReleasesThePhonemeSets) {
    VessaEngineInit();
    const CPhonemeSet* first = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP), first);
    VessaEngineShutdown();
    // A request after shutdown builds a fresh set that works like the old one.
    const CPhonemeSet* again = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->IsVowel('A'));
    VessaEngineShutdown();
}

TEST(EngineLifetime, ShutdownFreesTheFormantRangeDatabase) {
    // A change made to the shared database lives until shutdown; the next use builds it afresh.
    ASSERT_TRUE(CFormantGrader::GetFormantRange().SetMatrixF1F2Size(10, 10));
    EXPECT_EQ(CFormantGrader::GetFormantRange().GetF1CellHz(), 10);
    VessaEngineShutdown();
    EXPECT_EQ(CFormantGrader::GetFormantRange().GetF1CellHz(), 30);
    EXPECT_EQ(CFormantGrader::GetFormantRange().GetEntryCount(), 22);
}
