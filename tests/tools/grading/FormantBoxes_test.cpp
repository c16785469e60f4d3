// The Mandarin box derivation on hand-made frames: the level fitted to a given row whose bounds are
// known quantiles of its frames, the covered keys, the rows kept as given, keys without enough
// frames of their own (bounded by pooled frames) or any, and the share of frames inside their boxes.
#include "tools/grading/FormantBoxes.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <tuple>

namespace {

using namespace formanttables;

// 101 frames whose formants run evenly from low to high, so that the q-quantile of each lies q of
// the way between them.
std::vector<Frame> Spread(Frame low, Frame high) {
    std::vector<Frame> frames;
    for (int k = 0; k <= 100; ++k)
        frames.push_back({low.f1Hz + (high.f1Hz - low.f1Hz) * k / 100, low.f2Hz + (high.f2Hz - low.f2Hz) * k / 100,
                          low.f3Hz + (high.f3Hz - low.f3Hz) * k / 100});
    return frames;
}

}  // namespace

TEST(FormantBoxes, CoverageIsTheTablesKeys) {
    const std::vector<BoxKey> keys = MandarinBoxKeys();
    EXPECT_EQ(keys.size(), 287u);
    std::set<std::tuple<char, int, bool>> unique;
    for (const BoxKey& k : keys) EXPECT_TRUE(unique.emplace(k.phoneme, k.state, k.enoughPhonemes).second);
    EXPECT_TRUE(unique.count({'G', 7, false}));
    EXPECT_TRUE(unique.count({'B', 7, true}));
    EXPECT_FALSE(unique.count({'B', 7, false}));
    EXPECT_FALSE(unique.count({'X', 3, false}));
    EXPECT_FALSE(unique.count({'P', 6, true}));
}

TEST(FormantBoxes, LevelFitsTheGivenRowsAndShapesTheOthers) {
    BoxFrames frames;
    // The given row `a` 3 (flag set) spans 700-1200, 1100-1900, 1700-3400: frames spread so that
    // those are the 0.1 and 0.9 quantiles.
    frames[{'a', 3, true}] = Spread({637, 1000, 1487}, {1262, 2000, 3612});
    frames[{'o', 4, true}] = Spread({400, 700, 2000}, {600, 1100, 3000});
    frames[{'o', 5, true}] = Spread({400, 700, 2000}, {600, 1100, 3000});
    frames[{'o', 5, true}].resize(10);  // too few frames
    const Boxes boxes = DeriveBoxes(frames, 20);
    EXPECT_NEAR(boxes.quantile, 0.1, 0.0026);
    EXPECT_LT(boxes.fitErrorHz, 5.0);
    // Every covered key: a given row, a derived one, or listed as missing.
    EXPECT_EQ(boxes.rows.size() + boxes.missing.size(), 287u);
    // The 8 given rows, `o` 4 (flag set) from its own frames, and the other 5 `a` and 7 `o` keys
    // from pooled frames.
    EXPECT_EQ(boxes.rows.size(), 8u + 1u + 12u);
    const CFormantBox* o4 = nullptr;
    for (const CFormantBox& r : boxes.rows)
        if (r.phoneme == 'o' && r.state == 4 && r.enoughPhonemes) o4 = &r;
    ASSERT_NE(o4, nullptr);
    EXPECT_NEAR(o4->f1Low, 420, 2);
    EXPECT_NEAR(o4->f1High, 580, 2);
    EXPECT_NEAR(o4->f3High, 2900, 2);
    // Too few frames of its own: `o` 5 takes the frames of `o` with the flag set (its own 10 and those
    // of `o` 4), `o` 4 with the flag clear those of `o` 4 with the flag set, `a` 4 with the flag clear
    // (no `a` frames with the flag clear) all frames of `a`.
    auto poolLevel = [&](char p, int state, bool flag) {
        for (const auto& [k, level] : boxes.pooled)
            if (k.phoneme == p && k.state == state && k.enoughPhonemes == flag) return level;
        return 0;
    };
    EXPECT_EQ(poolLevel('o', 5, true), 2);
    EXPECT_EQ(poolLevel('o', 4, false), 1);
    EXPECT_EQ(poolLevel('a', 4, false), 3);
    EXPECT_EQ(poolLevel('o', 4, true), 0);  // its own frames
    // A phoneme without any frame has no row.
    bool i4Missing = false;
    for (const BoxKey& k : boxes.missing) i4Missing = i4Missing || (k.phoneme == 'i' && k.state == 4 && k.enoughPhonemes);
    EXPECT_TRUE(i4Missing);
    // The given rows stand whatever the frames say.
    for (const CFormantBox& r : boxes.rows)
        if (r.phoneme == 'a' && r.state == 3 && r.enoughPhonemes) {
            EXPECT_EQ(r.f1Low, 700);
            EXPECT_EQ(r.f3High, 3400);
        }
    // With q = 0.1 on each of three formants that move together, 80% of a key's frames lie inside.
    unsigned checked = 0;
    BoxFrames held;
    held[{'o', 4, true}] = Spread({400, 700, 2000}, {600, 1100, 3000});
    held[{'q', 4, true}] = Spread({400, 700, 2000}, {600, 1100, 3000});  // no row: not checked
    EXPECT_NEAR(ShareInside(boxes, held, checked), 0.8, 0.03);
    EXPECT_EQ(checked, 101u);
    // A level given replaces the fit; the fitted one is still reported.
    const Boxes wide = DeriveBoxes(frames, 20, 0.05);
    EXPECT_EQ(wide.quantile, 0.05);
    EXPECT_NEAR(wide.fittedQuantile, 0.1, 0.0026);
    for (const CFormantBox& r : wide.rows)
        if (r.phoneme == 'o' && r.state == 4) {
            EXPECT_NEAR(r.f1Low, 410, 2);
        }
    std::ostringstream out;
    WriteBoxes(out, boxes);
    EXPECT_NE(out.str().find("{'a', 3, 700, 1200, 1100, 1900, 1700, 3400, 2.85, 12.1, 5.5, 16.0, true},\n"),
              std::string::npos);
}
