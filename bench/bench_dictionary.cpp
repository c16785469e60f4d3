// Loading a large pronouncing dictionary and looking sentences up in it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/Dictionary/Dictionary.h"

namespace {

// Number of distinct names in the file, the real words included.
constexpr int kWords = 100000;

// Words the sentences of BM_LookupSentence use, since the made-up names would hardly ever match
// them. All words of its first sentence are here.
const char* const kRealWords[] = {
    "ZERO",  "ONE",   "TWO",     "THREE",   "FOUR",  "FIVE",  "SIX",      "SEVEN",   "EIGHT",
    "NINE",  "TEN",   "TWENTY",  "THIRTY",  "FORTY", "FIFTY", "EIGHTY",   "HUNDRED", "THOUSAND",
    "AND",   "POINT", "DOLLARS", "PERCENT", "THE",   "QUICK", "BROWN",    "FOX",     "JUMPS",
    "OVER",  "LAZY",  "DOG",     "I",       "PAID",  "FOR",   "TOMATOES", "IN",      "WELL",
    "KNOWN", "E",     "G",       "U",       "S",     "A",     "HELLO",    "WORLD"};

// A version-1 file of kWords words, each with one or two pronunciations.
std::string MakeDictionary() {
    std::set<std::string> unique(std::begin(kRealWords), std::end(kRealWords));
    // Runs until the set is full and not for a fixed count, because a made-up name can equal a
    // real word. The name is i + 1 in base 26, lowest digit first, plus X: i = 368 gives 369 = 14
    // * 26 + 5, so F, O and then X, which is FOX again and adds nothing.
    for (int i = 0; unique.size() < static_cast<size_t>(kWords); ++i) {
        std::string name;
        for (int v = i + 1; v > 0; v /= 26) name += static_cast<char>('A' + v % 26);
        unique.insert(name + "X");
    }
    const std::vector<std::string> names(unique.begin(), unique.end());  // byte order
    std::string text = "QDICT 1 EN_QEP " + std::to_string(names.size()) + "\n";
    for (size_t i = 0; i < names.size(); ++i) {
        // Each tenth name gets two pronunciations, the second on a line without a name, so 100000
        // words carry 110000 pronunciations.
        if (i % 10 == 0)
            text += names[i] + "\t2 ? 2 10 0 2 bAnAn\n\t  ? 1 1 0 rEd\n";
        else
            text += names[i] + "\t1 ? 2 01 0 3 tEstIN\n";
    }
    return text;
}

const std::string& DictionaryPath() {
    // The file is written once, on the first call, and shared by the benchmarks here; the process
    // id keeps runs side by side from overwriting each other's file.
    static const std::string path = [] {
        std::string p = "/tmp/bench_dictionary_" + std::to_string(::getpid()) + ".dic";
        std::string text = MakeDictionary();
        if (FILE* f = std::fopen(p.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        std::atexit([] { std::remove(DictionaryPath().c_str()); });
        return p;
    }();
    return path;
}

void BM_LoadDictionary(benchmark::State& state) {
    const std::string& path = DictionaryPath();
    unsigned words = 0;
    for (auto _ : state) {
        // Built and destroyed within the pass, so the time covers freeing the words as well as
        // loading them.
        CDictionary dictionary;
        if (dictionary.LoadFromFile(path.c_str()) != 0) state.SkipWithError("load failed");
        words = dictionary.GetNumWords();
        benchmark::DoNotOptimize(words);
    }
    state.counters["words"] = words;
    state.counters["words_per_s"] = benchmark::Counter(words, benchmark::Counter::kIsIterationInvariantRate);
    // Bytes the word names and pronunciation strings take in one loaded dictionary.
    const double before = CShortString::GetResizeTotal();
    {
        // One more load outside the timing. Taking the difference of the total leaves out what the
        // loads in the loop added.
        CDictionary dictionary;
        dictionary.LoadFromFile(path.c_str());
        state.counters["string_bytes"] = CShortString::GetResizeTotal() - before;
    }
}
BENCHMARK(BM_LoadDictionary)->Unit(benchmark::kMillisecond);

void BM_LookupSentence(benchmark::State& state) {
    static CDictionary dictionary;
    // Static because the benchmark function may be entered several times while the iteration count
    // is being settled; the load is then done only once.
    static const int loaded = dictionary.LoadFromFile(DictionaryPath().c_str());
    if (loaded != 0) state.SkipWithError("load failed");
    const char* const sentences[] = {
        "The quick brown fox jumps over the lazy dog.",
        "I paid $25 for 1,984 tomatoes in 2005, well-known e.g. U.S.A.!",
        "Hello, |3 WORLD|wurld: 12.5% of fifty-five |1 1 ? 1 1 0 rid|read.",
    };
    CWordsLookedup list;
    CString texts[200];
    size_t i = 0;
    for (auto _ : state) {
        list.Init(60);
        // Takes the sentences in turn, so the rate is an average over the three; the 3 has to
        // follow the length of the array, and 200 the size of texts.
        benchmark::DoNotOptimize(dictionary.LookupSentence(sentences[i++ % 3], list, texts, 200));
    }
    state.counters["sentences_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LookupSentence);

// Inserting state.range(0) words, in lower case and in no order (a few of
// them are in the file already, in upper case), into the dictionary file of
// kWords words under its lock: load, merge and rewrite.
void BM_InsertWords(benchmark::State& state) {
    const CPhonemeSetQEP qep;
    CWordInfo pron;
    pron.SetValues_v0("b A1 n A0 n", qep);
    std::vector<CWord> given(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < given.size(); ++i) {
        std::string name = "w";
        // 7919 is prime and divides neither 20000 nor 100000, so i * 7919 meets each remainder
        // once and the names are distinct but out of order. With 20000 words, i = 0 gives 1 and
        // "wb", i = 1 gives 7920 and "wqsl". A count that is a multiple of 7919 would repeat
        // names.
        for (size_t v = (i * 7919) % given.size() + 1; v > 0; v /= 26)
            name += static_cast<char>('a' + v % 26);
        given[i].SetName(name.c_str());
        given[i].AddWordInfo(pron);
    }
    const std::string text = MakeDictionary();
    const std::string path = DictionaryPath() + ".insert";
    unsigned words = 0;
    for (auto _ : state) {
        // InsertWords rewrites the file, so the original text is put back before each pass, off
        // the clock. Otherwise later passes would merge into a file that already holds the words.
        state.PauseTiming();
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        state.ResumeTiming();
        if (CDictionary::InsertWords(path.c_str(), given.data(), static_cast<unsigned>(given.size()), 1) != 0)
            state.SkipWithError("insert failed");
    }
    CDictionary result;
    // Reads back the file the last pass left; words_after stays 0 if it does not load.
    if (result.LoadFromFile(path.c_str()) == 0) words = result.GetNumWords();
    std::remove(path.c_str());
    state.counters["words_after"] = words;
    state.counters["inserted_per_s"] =
        benchmark::Counter(static_cast<double>(given.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_InsertWords)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
