// The pronouncing dictionaries shipped in data/: each loads through the
// engine's own reader with its language and phoneme set, and everyday
// sentences (numbers and amounts included) look up to the words a speaker
// says, each offering the reading said.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "engine/Dictionary/Dictionary.h"
#include "engine/PhonemeSet/PhonemeSetConversion.h"
#include "platform/CodePage.h"
#include "tests/support/TestPaths.h"

namespace {

struct Shipped {
    const char* name;
    const char* file;
    CVamloEngine::LanguageType language;
    CPhonemeSet::PhonemeSetType set;
    unsigned words;
    UINT codePage;
};

const Shipped kEnglish{"English", "Vamlo-Dictionary.txt",   CVamloEngine::LANG_EN, CPhonemeSet::PS_QEP4,
                       126046,    platform::CP_WINDOWS_1252};
const Shipped kMandarin{"Mandarin", "QCP_Dictory.txt", CVamloEngine::LANG_TW, CPhonemeSet::PS_QCP,
                        62655,      platform::CP_BIG5};
const Shipped kJapanese{"Japanese", "QJP_Dictory.txt",     CVamloEngine::LANG_JP, CPhonemeSet::PS_QJP,
                        395873,     platform::CP_SHIFT_JIS};

std::string PathOf(const Shipped& d) { return testsupport::SourcePath("data/") + d.file; }

// Each dictionary is loaded once for all tests (the Japanese one holds 400,000 words).
const CDictionary& Loaded(const Shipped& d) {
    static std::map<std::string, std::unique_ptr<CDictionary>> loaded;
    auto& slot = loaded[d.file];
    if (!slot) {
        slot = std::make_unique<CDictionary>();
        EXPECT_EQ(slot->LoadFromFile(PathOf(d).c_str()), 0) << PathOf(d);
    }
    return *slot;
}

// A pronunciation written syllable by syllable, each with its stress or tone
// digit (Japanese syllables carry none): 'h@0-lo1'.
std::string Written(const CWordInfo& info, bool withStress) {
    std::string text;
    for (unsigned k = 0; k < info.GetNumSyllables(); ++k) {
        if (k) text += '-';
        text += static_cast<const char*>(info.GetSyllablePhonemes(k));
        if (withStress) text += std::to_string(info.GetSyllableStress(k));
    }
    return text;
}

// The lookup result: each dictionary word as its name (UTF-8), "=" and a
// pronunciation; "?" and the text of an unknown word; "|" between words. The
// pronunciation is the first one, or the one that the same entry of spoken
// names when the word has it: the aligner chooses among a word's
// pronunciations, so a word whose readings include the spoken one serves.
std::string LookedUp(const Shipped& d, const std::string& utf8Sentence, unsigned* count = nullptr,
                     const std::string& spoken = "") {
    const CDictionary& dict = Loaded(d);
    CString sentence = platform::Utf8ToCodePage(d.codePage, utf8Sentence);
    CWordsLookedup out;
    out.Init(60);
    CString texts[200];
    unsigned n = dict.LookupSentence(sentence, out, texts, 200);
    if (count) *count = n;
    std::istringstream spokenEntries(spoken);
    const bool withStress = d.set != CPhonemeSet::PS_QJP;
    std::string result;
    for (unsigned i = 0; i < out.GetNumWordsLookedup(); ++i) {
        std::string said;
        spokenEntries >> said;
        if (!result.empty()) result += ' ';
        const CWord* word = out[i].GetWordPointer();
        switch (out.GetWordType(i)) {
            case CWordsLookedup::WORD_DELIMITER:
                result += '|';
                break;
            case CWordsLookedup::WORD_KNOWN: {
                std::string name = static_cast<const char*>(
                    platform::CodePageToUtf8(d.codePage, word->GetWord().GetString()));
                std::string reading = Written(word->GetWordInfo(0), withStress);
                for (unsigned p = 0; p < word->GetNumPronunciations(); ++p)
                    if (said == name + '=' + Written(word->GetWordInfo(p), withStress))
                        reading = Written(word->GetWordInfo(p), withStress);
                result += name + '=' + reading;
                break;
            }
            default:
                result += '?';
                if (word)
                    result += static_cast<const char*>(
                        platform::CodePageToUtf8(d.codePage, word->GetWord().GetString()));
        }
    }
    return result;
}

class ShippedDictionary : public testing::TestWithParam<Shipped> {};

TEST_P(ShippedDictionary, LoadsWithItsLanguageSetAndWordCount) {
    const Shipped& d = GetParam();
    const CDictionary& dict = Loaded(d);
    EXPECT_EQ(dict.GetVersion(), 1);
    EXPECT_EQ(dict.GetLanguageType(), d.language);
    EXPECT_EQ(dict.GetPhonemeSet()->GetPhonemeSetType(), d.set);
    EXPECT_EQ(dict.GetNumWords(), d.words);
}

TEST_P(ShippedDictionary, EveryPronunciationIsInItsPhonemeSet) {
    const Shipped& d = GetParam();
    const CDictionary& dict = Loaded(d);
    const CPhonemeSet* set = dict.GetPhonemeSet();
    unsigned bad = 0;
    for (unsigned w = 0; w < dict.GetNumWords(); ++w) {
        const CWord& word = dict.GetWord(w);
        for (unsigned p = 0; p < word.GetNumPronunciations(); ++p) {
            const CWordInfo& info = word.GetWordInfo(p);
            CString ph = info.GetPhonemes();
            for (int i = 0; i < ph.GetLength(); ++i)
                if (!set->IsVowel(ph[i]) && !set->IsConsonant(ph[i])) ++bad;
            for (unsigned k = 0; k < info.GetNumSyllables(); ++k)
                if (!set->IsStress(info.GetStress()[static_cast<int>(k)])) ++bad;
        }
    }
    EXPECT_EQ(bad, 0u);
}

// Every word that the number readings of the lookup search for is there.
TEST_P(ShippedDictionary, HoldsTheWordsOfNumberReadings) {
    static const std::map<std::string, const char*> kNumberWords = {
        {"English",
         "ZERO ONE TWO THREE FOUR FIVE SIX SEVEN EIGHT NINE TEN ELEVEN TWELVE THIRTEEN FOURTEEN FIFTEEN "
         "SIXTEEN SEVENTEEN EIGHTEEN NINETEEN TWENTY THIRTY FORTY FIFTY SIXTY SEVENTY EIGHTY NINETY HUNDRED "
         "THOUSAND MILLION BILLION TRILLION AND POINT DOT DOLLAR DOLLARS PERCENT"},
        {"Mandarin", "0 1 2 3 4 5 6 7 8 9 十 百 千 萬 點 元 百 分 之"},
        {"Japanese", "0 1 2 3 4 5 6 7 8 9 十 百 千 万 点 元 百 分 之"}};
    const Shipped& d = GetParam();
    unsigned count = 0;
    std::string result = LookedUp(d, kNumberWords.at(d.name), &count);
    EXPECT_EQ(result.find('?'), std::string::npos) << result;
    EXPECT_GT(count, 10u);
}

INSTANTIATE_TEST_SUITE_P(Data, ShippedDictionary, testing::Values(kEnglish, kMandarin, kJapanese),
                         [](const testing::TestParamInfo<Shipped>& info) { return info.param.name; });

// The word of that name, or null.
const CWord* Find(const Shipped& d, const std::string& utf8Name) {
    CString name = platform::Utf8ToCodePage(d.codePage, utf8Name);
    const CDictionary& dict = Loaded(d);
    unsigned low = 0, high = dict.GetNumWords();  // names ascend byte by byte (strcmp order)
    while (low < high) {
        unsigned mid = (low + high) / 2;
        if (std::strcmp(dict.GetWord(mid).GetWord().GetString(), name.GetString()) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    if (low < dict.GetNumWords() && dict.GetWord(low).GetWord() == name) return &dict.GetWord(low);
    return nullptr;
}

// All pronunciations of a word, in their order: 'rEd1,rid1'.
std::string AllOf(const Shipped& d, const std::string& utf8Name) {
    const CWord* word = Find(d, utf8Name);
    if (!word) return "(missing)";
    std::string text;
    for (unsigned p = 0; p < word->GetNumPronunciations(); ++p)
        text += (p ? "," : "") + Written(word->GetWordInfo(p), d.set != CPhonemeSet::PS_QJP);
    return text;
}

TEST(ShippedWords, KeepEveryReadingInOrder) {
    EXPECT_EQ(AllOf(kEnglish, "READ"), "rEd1,rid1");    // variants merged in source order
    EXPECT_EQ(AllOf(kEnglish, "FIRE"), "fY1-R0,fYc1");  // r after the vowel of a syllable
    EXPECT_EQ(AllOf(kMandarin, "一"), "#i1,#i2,#i4");   // most used reading first
    EXPECT_EQ(AllOf(kMandarin, "2"), "#R4,lT3");
    EXPECT_EQ(AllOf(kMandarin, "兒"), "#R2,#R0");  // the r suffix read as er
    EXPECT_EQ(AllOf(kJapanese, "は"), "ha,wa");    // the kana's own sound first
    EXPECT_EQ(AllOf(kJapanese, "ー"), "a,i,u,e,o");
    EXPECT_EQ(AllOf(kJapanese, "ヶ"), "ka");          // the counter of 三ヶ月, never ke
    EXPECT_EQ(AllOf(kJapanese, "読"), "jo,jo-mi");    // read off 読み and the like
    EXPECT_EQ(AllOf(kJapanese, "新聞"), "CiM-buN");   // moraic nasal before b
    EXPECT_EQ(AllOf(kJapanese, "学校"), "ga#-ko-o");  // geminate and long vowel
}

// Every Japanese syllable holds exactly one vowel: the moraic nasal and the
// geminate close the syllable before them. The one exception is the form the
// engine takes for a pronunciation without any vowel, one syllable, which only
// the keys of those two kana standing alone have.
TEST(ShippedWords, EveryJapaneseSyllableHoldsOneVowel) {
    const CDictionary& dict = Loaded(kJapanese);
    const CPhonemeSet* set = dict.GetPhonemeSet();
    std::string bad, withoutVowel;
    for (unsigned w = 0; w < dict.GetNumWords(); ++w) {
        const CWord& word = dict.GetWord(w);
        for (unsigned p = 0; p < word.GetNumPronunciations(); ++p) {
            const CWordInfo& info = word.GetWordInfo(p);
            unsigned vowelsInWord = 0;
            bool oneVowelEach = true;
            for (unsigned k = 0; k < info.GetNumSyllables(); ++k) {
                CString syllable = info.GetSyllablePhonemes(k);
                unsigned vowels = 0;
                for (int i = 0; i < syllable.GetLength(); ++i) vowels += set->IsVowel(syllable[i]) ? 1 : 0;
                vowelsInWord += vowels;
                oneVowelEach = oneVowelEach && vowels == 1;
            }
            std::string name = static_cast<const char*>(
                platform::CodePageToUtf8(kJapanese.codePage, word.GetWord().GetString()));
            if (vowelsInWord == 0 && info.GetNumSyllables() == 1)
                withoutVowel += name + ' ';
            else if (!oneVowelEach && bad.size() < 400)
                bad += name + '=' + Written(info, false) + ' ';
        }
    }
    EXPECT_EQ(bad, "");
    EXPECT_EQ(withoutVowel, "っ ん ッ ン ");  // in Shift-JIS order
}

// The display form of every Japanese pronunciation reads back, through the
// escape generator, as the same pronunciation (a syllable without a vowel
// used to make it refuse 日本語).
TEST(ShippedWords, JapaneseDisplayFormsMakeEscapes) {
    const CDictionary& dict = Loaded(kJapanese);
    const CPhonemeSet& set = *dict.GetPhonemeSet();
    const CWord* nihongo = Find(kJapanese, "日本語");
    ASSERT_NE(nihongo, nullptr);
    const CWordInfo& first = nihongo->GetWordInfo(0);
    EXPECT_EQ(std::string(first.GetPhonemesWithSyllablesAndStress(set)), "n i0 = h o0 N = g o0");
    EXPECT_EQ(
        std::string(GenerateEscapedString(first.GetPhonemesWithSyllablesAndStress(set), set, 1, false, true)),
        "|1 1 ? 3 000 0 2 5 nihoNgo|");
    unsigned refused = 0, changed = 0;
    std::string examples;
    for (unsigned w = 0; w < dict.GetNumWords(); ++w) {
        const CWord& word = dict.GetWord(w);
        for (unsigned p = 0; p < word.GetNumPronunciations(); ++p) {
            const CWordInfo& info = word.GetWordInfo(p);
            CWordInfo back;
            if (!back.SetValues_v0_with_syllable_delimiters(info.GetPhonemesWithSyllablesAndStress(set),
                                                            set)) {
                ++refused;
            } else if (!(back == info)) {
                ++changed;
            } else {
                continue;
            }
            if (examples.size() < 200) examples += std::string(info.GetPhonemes()) + ' ';
        }
    }
    EXPECT_EQ(refused, 0u) << examples;
    EXPECT_EQ(changed, 0u) << examples;
}

// A simplified character that Big5 cannot hold often carries the readings of an
// old character written the same way; they are no readings of its traditional form.
TEST(ShippedWords, TraditionalCharactersHaveOnlyTheirOwnReadings) {
    static const std::pair<const char*, const char*> kCases[] = {
        {"義", "#i4"}, {"關", "g{1"}, {"漢", "hA4"}, {"開", "ky1"}, {"還", "hy2,h{2"}, {"業", "#Q4"},
    };
    for (const auto& [word, readings] : kCases) EXPECT_EQ(AllOf(kMandarin, word), readings) << word;
}

// A pronunciation shown in Pinyin by the engine's own conversion, syllable by
// syllable with its tone digit (0 for the neutral tone): 'xue2'. After j, q and x
// the Pinyin set writes the rounded front vowel alone as "v" ('qv4').
std::string PinyinOf(const CWordInfo& info, const std::string& word) {
    PhonemeSetConvertFunc toPinyin = GetPhonemeSetConvertFunc(CPhonemeSet::PS_QCP, CPhonemeSet::PS_PINYIN);
    const CPhonemeSet* pinyin = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_PINYIN);
    std::string shown;
    for (unsigned k = 0; k < info.GetNumSyllables(); ++k) {
        CString codes;
        CPhonemeSetConversionOp ops[2];
        EXPECT_GT(toPinyin(info.GetSyllablePhonemes(k), codes, ops), 0) << word;
        for (int i = 0; i < codes.GetLength(); ++i)
            shown += static_cast<const char*>(pinyin->PhonemeToString(codes[i]));
        shown += std::to_string(info.GetSyllableStress(k));
    }
    return shown;
}

void CheckFirstReadings(std::initializer_list<std::pair<const char*, const char*>> cases) {
    for (const auto& [word, expected] : cases) {
        const CWord* found = Find(kMandarin, word);
        ASSERT_NE(found, nullptr) << word;
        EXPECT_EQ(PinyinOf(found->GetWordInfo(0), word), expected) << word;
    }
}

// Each syllable of a character's first reading spells the reading back in Pinyin.
TEST(ShippedWords, MandarinReadingsDisplayAsTheirPinyin) {
    CheckFirstReadings({
        {"媽", "ma1"},    {"麻", "ma2"},    {"馬", "ma3"},      {"罵", "ma4"},   {"嗎", "ma0"},
        {"的", "de0"},    {"吃", "chi1"},   {"是", "shi4"},     {"日", "ri4"},   {"知", "zhi1"},
        {"子", "zi3"},    {"四", "si4"},    {"詞", "ci2"},      {"女", "nv3"},   {"綠", "lv4"},
        {"略", "lue4"},   {"學", "xue2"},   {"去", "qv4"},      {"捐", "juan1"}, {"軍", "jun1"},
        {"熊", "xiong2"}, {"月", "yue4"},   {"元", "yuan2"},    {"雲", "yun2"},  {"魚", "yu2"},
        {"用", "yong4"},  {"二", "er4"},    {"兒", "er2"},      {"一", "yi1"},   {"牙", "ya2"},
        {"也", "ye3"},    {"要", "yao4"},   {"有", "you3"},     {"眼", "yan3"},  {"音", "yin1"},
        {"羊", "yang2"},  {"英", "ying1"},  {"五", "wu3"},      {"哇", "wa1"},   {"我", "wo3"},
        {"外", "wai4"},   {"位", "wei4"},   {"萬", "wan4"},     {"問", "wen4"},  {"王", "wang2"},
        {"翁", "weng1"},  {"愛", "ai4"},    {"歐", "ou1"},      {"安", "an1"},   {"恩", "en1"},
        {"餓", "e4"},     {"白", "bai2"},   {"北", "bei3"},     {"好", "hao3"},  {"狗", "gou3"},
        {"山", "shan1"},  {"人", "ren2"},   {"幫", "bang1"},    {"冷", "leng3"}, {"中", "zhong1"},
        {"家", "jia1"},   {"姐", "jie3"},   {"小", "xiao3"},    {"六", "liu4"},  {"天", "tian1"},
        {"心", "xin1"},   {"兩", "liang3"}, {"明", "ming2"},    {"花", "hua1"},  {"國", "guo2"},
        {"快", "kuai4"},  {"水", "shui3"},  {"船", "chuan2"},   {"春", "chun1"}, {"光", "guang1"},
        {"佛", "fo2"},    {"草", "cao3"},   {"哪兒", "na3er0"},
    });
}

// A character read alone leads with its most used reading (the build checks the
// 3,000 most frequent characters against its frequency table): a character that
// the source lists with a rare reading first, or one whose simplified form is
// also another character's (只 for 隻, 台 for 臺), still reads as a speaker of
// Taiwan's Mandarin reads it alone.
TEST(ShippedWords, MandarinCharactersLeadWithTheirMostUsedReading) {
    CheckFirstReadings({
        {"怎", "zen3"},   {"麼", "me0"},    {"任", "ren4"}, {"行", "xing2"}, {"了", "le0"},  {"什", "shen2"},
        {"台", "tai2"},   {"血", "xue4"},   {"著", "zhe0"}, {"只", "zhi3"},  {"吧", "ba0"},  {"的", "de0"},
        {"長", "chang2"}, {"重", "zhong4"}, {"還", "hai2"}, {"會", "hui4"},  {"都", "dou1"}, {"和", "he2"},
        {"沒", "mei2"},   {"說", "shuo1"},  {"不", "bu4"},  {"得", "de2"},   {"覺", "jue2"}, {"樂", "le4"},
        {"幾", "ji3"},    {"几", "ji1"},    {"乾", "gan1"}, {"幹", "gan4"},  {"後", "hou4"}, {"裡", "li3"},
        {"噁", "e3"},
    });
}

// A sentence and the words a speaker of the language says for it, in the form
// of LookedUp: each word as it is in the dictionary, with the reading said.
struct SentenceCase {
    const char* sentence;  // UTF-8; converted to the dictionary's code page
    const char* spoken;
};

void CheckSentences(const Shipped& d, std::initializer_list<SentenceCase> cases) {
    for (const SentenceCase& c : cases)
        EXPECT_EQ(LookedUp(d, c.sentence, nullptr, c.spoken), c.spoken) << c.sentence;
}

TEST(ShippedSentences, English) {
    CheckSentences(
        kEnglish,
        {
            {"Hello, how are you today?", "HELLO=h@0-lo1 | HOW=hW1 | ARE=Ac1 | YOU=ju1 | TODAY=t@0-de1"},
            {"I paid $25 for 3 tickets.",
             "I=Y1 | PAID=ped1 | TWENTY=twEn1-ti0 FIVE=fYv1 DOLLARS=dA1-lRz0 | FOR=fOc1 | THREE=Tri1 | "
             "TICKETS=tI1-k@ts0"},
            {"Prices rose 2.5% last year.",
             "PRICES=prY1-s@z0 | ROSE=roz1 | TWO=tu1 POINT=pynt1 FIVE=fYv1 PERCENT=pR0-sEnt1 | LAST=l{st1 | "
             "YEAR=jIc1"},
            {"The train leaves at 7 and costs $1.",
             "THE=D@0 | TRAIN=tren1 | LEAVES=livz1 | AT={t1 | SEVEN=sE1-v@n0 | AND=@nd0 | COSTS=kAsts1 | "
             "ONE=wVn1 DOLLAR=dA1-lR0"},
            {"Call me before 2,000 people arrive!",
             "CALL=kOl1 | ME=mi1 | BEFORE=bI0-fOc1 | TWO=tu1 THOUSAND=TW1-z@nd0 | PEOPLE=pi1-p@l0 | "
             "ARRIVE=R0-Yv1"},
            {"My daughter's car is very fast.",
             "MY=mY1 | DAUGHTER'S=dO1-tRz0 | CAR=kAc1 | IS=Iz1 | VERY=vE1-ri0 | FAST=f{st1"},
            {"Thank you very much, Mr. Smith.",
             "THANK=T{Nk1 | YOU=ju1 | VERY=vE1-ri0 | MUCH=mVC1 | MR=mI1-stR0 | SMITH=smIT1"},
            {"I read it yesterday.", "I=Y1 | READ=rEd1 | IT=It1 | YESTERDAY=jE1-stR0-de2"},
        });
}

TEST(ShippedSentences, Mandarin) {
    CheckSentences(
        kMandarin,
        {
            {"你好，我叫小明。", "你=ni3 | 好=hW3 | 我=#[3 | 叫=jw4 | 小=xw3 | 明=mD2"},
            {"這本書 $25。", "這=Z@4 | 本=bN3 | 書=Su1 | 2=#R4 十=S)2 5=#u3 元=#<2"},
            {"今天是12月31日。",
             "今=jB1 | 天=tv1 | 是=S)4 | 十=S)2 2=#R4 | 月=#F4 | 3=sA1 十=S)2 1=#i1 | 日=r)4"},
            {"我們有3.5公斤的水果。",
             "我=#[3 | 們=mN0 | 有=#V3 | 3=sA1 點=dv3 5=#u3 | 公=gI1 | 斤=jB1 | 的=d@0 | 水=S}3 | 果=g[3"},
            {"價格漲了50%。", "價=jG4 | 格=g@2 | 漲=ZP3 | 了=l@0 | 百=by3 分=fN1 之=Z)1 5=#u3 十=S)2"},
            {"他住在臺北，房租是1005元。",
             "他=ta1 | 住=Zu4 | 在=zy4 | 臺=ty2 | 北=be3 | 房=fP2 | 租=zu1 | 是=S)4 | 1=#i1 千=qv1 0=lD2 "
             "5=#u3 | 元=#<2"},
            {"你怎麼不去銀行？", "你=ni3 | 怎=zN3 | 麼=m@0 | 不=bu4 | 去=qU4 | 銀=#B2 | 行=hP2"},
        });
}

// Japanese text is read character by character, except for a word in square
// brackets, which is looked up whole. A kana or kanji read alone offers the
// readings it has in running text: は and へ as particles (wa, e), 行 before
// き (i), ー after o and i, 願 before い (nega).
TEST(ShippedSentences, Japanese) {
    CheckSentences(
        kJapanese,
        {
            {"[今日]も[学校]に[行き]ます。",
             "今日=kjo-o | も=mo | 学校=ga#-ko-o | に=ni | 行き=i-ki | ま=ma | す=su"},
            {"[今日]は[学校]へ行きます。",
             "今日=kjo-o | は=wa | 学校=ga#-ko-o | へ=e | 行=i | き=ki | ま=ma | す=su"},
            {"りんごを3個ください。",
             "り=ri | ん=N | ご=go | を=o | 3=saN | 個=ko | く=ku | だ=da | さ=sa | い=i"},
            {"[東京]まで200円です。",
             "東京=to-o-kjo-o | ま=ma | で=de | 2=ni 百=cja-ku | 円=eN | で=de | す=su"},
            {"[コーヒー]を2杯[お願い]します。",
             "コーヒー=ko-o-ci-i | を=o | 2=ni | 杯=ha-i | お願い=o-ne-ga-i | し=Ci | ま=ma | す=su"},
            {"コーヒーを2杯お願いします。",
             "コ=ko | ー=o | ヒ=ci | ー=i | を=o | 2=ni | 杯=ha-i | お=o | 願=ne-ga | い=i | し=Ci | ま=ma | "
             "す=su"},
            {"[新聞]を読みました。", "新聞=CiM-buN | を=o | 読=jo | み=mi | ま=ma | し=Ci | た=ta"},
            {"[ちょっと][待っ]て。", "ちょっと=Yo#-to | 待っ=ma# | て=te"},
            {"[日本語]を[話し]ます。", "日本語=ni-hoN-go | を=o | 話し=ha-na-Ci | ま=ma | す=su"},
            // sounds of 百 and 千 that change after a digit
            {"300円", "3=saN 百=bja-ku | 円=eN"},
            {"600円", "6=ro# 百=pja-ku | 円=eN"},
            {"800円", "8=ha# 百=pja-ku | 円=eN"},
            {"3000円", "3=saN 千=zeN | 円=eN"},
        });
}

// What the lookup rules cannot do: each sentence with what a speaker says for
// it. The rules give other words (not other readings of the same words), so
// these cases stay disabled; they show the limits of the lookup, not the data.
TEST(ShippedSentences, DISABLED_WhatTheLookupRulesCannotDo) {
    // A number is spoken as an amount: a year is not read in pairs, nor a
    // telephone number digit by digit.
    CheckSentences(kEnglish,
                   {
                       {"in 1984", "IN=In0 | NINETEEN=nYn1-tin1 EIGHTY=e1-ti0 FOUR=fOc1"},
                       {"555-0199", "FIVE=fYv1 FIVE=fYv1 FIVE=fYv1 OH=o1 ONE=wVn1 NINE=nYn1 NINE=nYn1"},
                   });
    CheckSentences(kMandarin, {{"電話是1005。", "電=dv4 | 話=hL4 | 是=S)4 | 1=#i1 0=lD2 0=lD2 5=#u3"}});
    // The Japanese number speller follows the Mandarin one: 1 is said before
    // 千 (sen, not ichi sen).
    CheckSentences(kJapanese, {{"1200円", "千=seN 2=ni 百=cja-ku | 円=eN"}});
    // Character by character, a small kana cannot join the kana before it:
    // ちょ is one syllable, cho.
    CheckSentences(kJapanese, {{"ちょっと待って。", "ちょ=Yo っ=# | と=to | 待=ma | っ=# | て=te"}});
}

}  // namespace
