// Per-phoneme constant tables of the graders: rows keyed by phoneme characters of the language's
// phoneme set, with a default row for every character the table does not list. One row may serve
// several phonemes (its key string lists them all). Tables are constant arrays; nothing here owns
// or allocates, and every function may be called from any thread.
#pragma once

#include <cstring>
#include <span>
#include <type_traits>

namespace grading {

template <class Row>
struct PhonemeRow {
    const char* phonemes;  // every phoneme character this row serves
    Row row;
};

// The row that serves `phoneme`, the first listed when several do; `fallback` when none does.
// The character 0 is never listed.
// Row is taken from `fallback`, so any array or span of rows may be passed.
template <class Row>
using PhonemeRows = std::type_identity_t<std::span<const PhonemeRow<Row>>>;

template <class Row>
const Row& LookupPhonemeRow(PhonemeRows<Row> rows, char phoneme, const Row& fallback) {
    if (phoneme == '\0') return fallback;
    for (const PhonemeRow<Row>& r : rows)
        if (std::strchr(r.phonemes, phoneme) != nullptr) return r.row;
    return fallback;
}

// The same lookup with a second table whose rows, when `useOverrides` holds, replace the first's.
template <class Row>
const Row& LookupPhonemeRow(PhonemeRows<Row> rows, PhonemeRows<Row> overrides, bool useOverrides, char phoneme, const Row& fallback) {
    if (useOverrides) {
        const Row& replaced = LookupPhonemeRow<Row>(overrides, phoneme, fallback);
        if (&replaced != &fallback) return replaced;
    }
    return LookupPhonemeRow<Row>(rows, phoneme, fallback);
}

}  // namespace grading
