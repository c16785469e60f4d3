/*
 * Checks the table that hands out shared phoneme set instances by type or by name: which types are
 * served, how names and types map to each other, and how instances are created and freed. The
 * table is shared by the whole process and creates a set on request, so the tests can run in any
 * order. FreePhonemeSetTable() deletes the instances, so a pointer obtained before it must not be
 * used after it.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "engine/PhonemeSet/PhonemeSet.h"

namespace {

// What a request for a type gives. The reported type differs from the requested one only for 4,
// which reports 5; an empty name means the type has no string form.
struct FactoryCase {
    int type;
    int reportedType;  // 0: no set is served
    int numPhonemes;
    const char* name;
};

// Types 2, 3 and 11 have a set but no name, so they can be requested by type only. The values
// around 1 to 11 check both ends of the range.
const FactoryCase kFactoryCases[] = {
    {-1, 0, 0, ""},       {0, 0, 0, ""},         {1, 1, 41, "EN_QEP"},    {2, 2, 41, ""},
    {3, 3, 58, ""},       {4, 5, 48, "EN_QEP2"}, {5, 5, 48, "EN_QEP3"},   {6, 6, 42, "EN_QEP4"},
    {7, 7, 62, "TW_QCP"}, {8, 8, 66, "TW_BPMF"}, {9, 9, 89, "TW_PINYIN"}, {10, 10, 28, "JP_QJP"},
    {11, 11, 28, ""},     {12, 0, 0, ""},        {13, 0, 0, ""},          {14, 0, 0, ""},
    {15, 0, 0, ""},       {1000, 0, 0, ""},
};

TEST(PhonemeSetFactory, ServesEveryTypeWithItsSetAndName) {
    for (const FactoryCase& c : kFactoryCases) {
        SCOPED_TRACE(c.type);
        auto type = static_cast<PhonemeSetType>(c.type);
        const CPhonemeSet* set = CPhonemeSet::GetPhonemeSet(type);
        EXPECT_EQ(CPhonemeSet::PhonemeSetTypeToString(type), c.name);
        if (c.reportedType == 0) {
            EXPECT_EQ(set, nullptr);
            continue;
        }
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetPhonemeSetType(), c.reportedType);
        EXPECT_EQ(set->GetNumPhonemes(), c.numPhonemes);
        EXPECT_EQ(CPhonemeSet::GetPhonemeSet(type), set) << "a second request gives the same instance";
        // An empty name finds no set, so unnamed types skip the lookup by name.
        if (*c.name) {
            EXPECT_EQ(CPhonemeSet::GetPhonemeSet(c.name), set);
        }
    }
}

TEST(PhonemeSetFactory, QEP2IsASeparateQEP3Instance) {
    const CPhonemeSet* qep2 = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP2);
    const CPhonemeSet* qep3 = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP3);
    ASSERT_NE(qep2, nullptr);
    // Both report the same type, so only the addresses tell them apart.
    EXPECT_NE(qep2, qep3);
    // So a set found under "EN_QEP2" is written back as "EN_QEP3".
    EXPECT_EQ(CPhonemeSet::PhonemeSetTypeToString(CPhonemeSet::GetPhonemeSet("EN_QEP2")->GetPhonemeSetType()),
              "EN_QEP3");
}

TEST(PhonemeSetFactory, ParsesOnlyExactNames) {
    // "CN_QCP" is a second name for type 7, which is written back as "TW_QCP". Case and trailing
    // blanks count.
    const struct {
        const char* name;
        int type;
    } cases[] = {
        {"EN_QEP", 1},  {"EN_QEP2", 4}, {"EN_QEP3", 5},   {"EN_QEP4", 6}, {"TW_QCP", 7},
        {"CN_QCP", 7},  {"TW_BPMF", 8}, {"TW_PINYIN", 9}, {"JP_QJP", 10}, {"en_qep", 0},
        {"EN_QEP ", 0}, {"EN_QE", 0},   {"", 0},          {"KK", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CPhonemeSet::StringToPhonemeSetType(c.name), c.type) << c.name;
    EXPECT_EQ(CPhonemeSet::StringToPhonemeSetType(nullptr), 0);
    EXPECT_EQ(CPhonemeSet::GetPhonemeSet(""), nullptr);
    // The cast selects the overload that takes a name.
    EXPECT_EQ(CPhonemeSet::GetPhonemeSet(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(CPhonemeSet::PhonemeSetTypeToString(CPhonemeSet::StringToPhonemeSetType("CN_QCP")), "TW_QCP");
}

TEST(PhonemeSetFactory, FreedTableCreatesFreshWorkingInstances) {
    // Makes sure there is an instance to free. Its address is not kept for comparison, since the
    // allocator may hand out the same one again.
    ASSERT_NE(CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP), nullptr);
    FreePhonemeSetTable();
    FreePhonemeSetTable();  // nothing left to delete
    const CPhonemeSet* qep = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP);
    ASSERT_NE(qep, nullptr);
    // Uses the new instance, to show that its contents were built again too.
    EXPECT_TRUE(qep->IsVowel('@'));
    EXPECT_EQ(CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP), qep);
}

TEST(PhonemeSetFactory, ConcurrentFirstRequestsShareOneInstance) {
    // Empties the table so that the threads compete to create the set, not just to find it.
    FreePhonemeSetTable();
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    // Sized up front so that each thread writes its own element and needs no lock.
    std::vector<const CPhonemeSet*> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Holds each thread until all eight have arrived, so the requests overlap as much as
            // possible.
            start.arrive_and_wait();
            got[i] = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_DJ);
        });
    // The results may be read only once every writer has finished.
    for (auto& t : threads) t.join();
    ASSERT_NE(got[0], nullptr);
    for (const CPhonemeSet* p : got) EXPECT_EQ(p, got[0]);
}

}  // namespace
