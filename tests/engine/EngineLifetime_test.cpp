#include <gtest/gtest.h>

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
