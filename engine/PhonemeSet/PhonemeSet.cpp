#include "engine/PhonemeSet/PhonemeSet.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/PhonemeSet/AlphabetPhonemeSets.h"
#include "engine/PhonemeSet/DisplayPhonemeSets.h"

namespace {

// Set names as file headers write them, in the order they are matched. "CN_QCP" is
// accepted when reading; QCP is written "TW_QCP", the first entry of its type.
struct SSetName {
    const char* name;
    PhonemeSetType type;
};
const SSetName kSetNames[] = {
    {"EN_QEP", CPhonemeSet::PS_QEP},   {"EN_QEP2", CPhonemeSet::PS_QEP2},
    {"EN_QEP3", CPhonemeSet::PS_QEP3}, {"EN_QEP4", CPhonemeSet::PS_QEP4},
    {"TW_QCP", CPhonemeSet::PS_QCP},   {"CN_QCP", CPhonemeSet::PS_QCP},
    {"TW_BPMF", CPhonemeSet::PS_BPMF}, {"TW_PINYIN", CPhonemeSet::PS_PINYIN},
    {"JP_QJP", CPhonemeSet::PS_QJP},
};

// The factory's table: one instance per type, created on first request. Lookups read
// the entries without a lock; creation and release are serialised.
std::array<std::atomic<const CPhonemeSet*>, CPhonemeSet::PS_TABLE_SIZE> g_table{};
std::mutex g_tableMutex;

const CPhonemeSet* CreatePhonemeSet(PhonemeSetType type) {
    switch (type) {
        case CPhonemeSet::PS_QEP:
            return new (std::nothrow) CPhonemeSetQEP;
        case CPhonemeSet::PS_KK:
            return new (std::nothrow) CPhonemeSetKK;
        case CPhonemeSet::PS_DJ:
            return new (std::nothrow) CPhonemeSetDJ;
        case CPhonemeSet::PS_QEP2:  // a separate QEP3 object, which reports PS_QEP3
        case CPhonemeSet::PS_QEP3:
            return new (std::nothrow) CPhonemeSetQEP3;
        case CPhonemeSet::PS_QEP4:
            return new (std::nothrow) CPhonemeSetQEP4;
        case CPhonemeSet::PS_QCP:
            return new (std::nothrow) CPhonemeSetQCP;
        case CPhonemeSet::PS_BPMF:
            return new (std::nothrow) CPhonemeSetBPMF;
        case CPhonemeSet::PS_PINYIN:
            return new (std::nothrow) CPhonemeSetPinyin;
        case CPhonemeSet::PS_QJP:
            return new (std::nothrow) CPhonemeSetQJP;
        case CPhonemeSet::PS_ROMAJI:
            return new (std::nothrow) CPhonemeSetRomaji;
        default:
            return nullptr;
    }
}

}  // namespace

CPhonemeSet::~CPhonemeSet() = default;

CString CPhonemeSet::PhonemeToString(char c) const { return CString(c); }
CString CPhonemeSet::StressToString(char c) const { return CString(c); }

const CPhonemeSet* CPhonemeSet::GetPhonemeSet(PhonemeSetType type) {
    if (type < 0 || type >= PS_TABLE_SIZE) return nullptr;
    std::atomic<const CPhonemeSet*>& entry = g_table[static_cast<size_t>(type)];
    if (const CPhonemeSet* set = entry.load(std::memory_order_acquire)) return set;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    const CPhonemeSet* set = entry.load(std::memory_order_relaxed);
    if (!set) {
        set = CreatePhonemeSet(type);  // null for a type without a set, or when memory is short
        entry.store(set, std::memory_order_release);
    }
    return set;
}

const CPhonemeSet* CPhonemeSet::GetPhonemeSet(const char* name) {
    return GetPhonemeSet(StringToPhonemeSetType(name));
}

CString CPhonemeSet::PhonemeSetTypeToString(PhonemeSetType type) {
    for (const SSetName& n : kSetNames)
        if (n.type == type) return n.name;
    return CString();
}

PhonemeSetType CPhonemeSet::StringToPhonemeSetType(const char* name) {
    if (!name) name = "";
    for (const SSetName& n : kSetNames)
        if (std::strcmp(n.name, name) == 0) return n.type;
    return PS_NONE;
}

void InitPhonemeSetTable() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    for (auto& entry : g_table) entry.store(nullptr, std::memory_order_release);
}

void FreePhonemeSetTable() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    for (auto& entry : g_table) delete entry.exchange(nullptr, std::memory_order_acq_rel);
}
