#include <gtest/gtest.h>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/VessaEngine.h"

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
