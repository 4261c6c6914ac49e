/*
 * Checks pinyin against a sorted table of toneless Mandarin syllables and reads tone digits.
 * is_pinyin_base does a binary search of the table. is_pinyin_syllable requires a final digit 1-5
 * and a known base. tone_of reads that digit and also allows a trailing erhua "r" after it.
 */
#include "reading/syllable.h"

#include <algorithm>
#include <array>
#include <string>

namespace vokalin::reading {
namespace {

// Every syllable of standard Mandarin, sorted.
constexpr std::array<std::string_view, 418> BASES{
    "a",      "ai",    "an",    "ang",   "ao",     "ba",     "bai",   "ban",   "bang",  "bao",
    "bei",    "ben",   "beng",  "bi",    "bian",   "biao",   "bie",   "bin",   "bing",  "bo",
    "bu",     "ca",    "cai",   "can",   "cang",   "cao",    "ce",    "cen",   "ceng",  "cha",
    "chai",   "chan",  "chang", "chao",  "che",    "chen",   "cheng", "chi",   "chong", "chou",
    "chu",    "chua",  "chuai", "chuan", "chuang", "chui",   "chun",  "chuo",  "ci",    "cong",
    "cou",    "cu",    "cuan",  "cui",   "cun",    "cuo",    "da",    "dai",   "dan",   "dang",
    "dao",    "de",    "dei",   "den",   "deng",   "di",     "dia",   "dian",  "diao",  "die",
    "ding",   "diu",   "dong",  "dou",   "du",     "duan",   "dui",   "dun",   "duo",   "e",
    "ei",     "en",    "eng",   "er",    "fa",     "fan",    "fang",  "fei",   "fen",   "feng",
    "fo",     "fou",   "fu",    "ga",    "gai",    "gan",    "gang",  "gao",   "ge",    "gei",
    "gen",    "geng",  "gong",  "gou",   "gu",     "gua",    "guai",  "guan",  "guang", "gui",
    "gun",    "guo",   "ha",    "hai",   "han",    "hang",   "hao",   "he",    "hei",   "hen",
    "heng",   "hm",    "hng",   "hong",  "hou",    "hu",     "hua",   "huai",  "huan",  "huang",
    "hui",    "hun",   "huo",   "ji",    "jia",    "jian",   "jiang", "jiao",  "jie",   "jin",
    "jing",   "jiong", "jiu",   "ju",    "juan",   "jue",    "jun",   "ka",    "kai",   "kan",
    "kang",   "kao",   "ke",    "kei",   "ken",    "keng",   "kong",  "kou",   "ku",    "kua",
    "kuai",   "kuan",  "kuang", "kui",   "kun",    "kuo",    "la",    "lai",   "lan",   "lang",
    "lao",    "le",    "lei",   "leng",  "li",     "lia",    "lian",  "liang", "liao",  "lie",
    "lin",    "ling",  "liu",   "lo",    "long",   "lou",    "lu",    "luan",  "lun",   "luo",
    "lv",     "lve",   "m",     "ma",    "mai",    "man",    "mang",  "mao",   "me",    "mei",
    "men",    "meng",  "mi",    "mian",  "miao",   "mie",    "min",   "ming",  "miu",   "mo",
    "mou",    "mu",    "n",     "na",    "nai",    "nan",    "nang",  "nao",   "ne",    "nei",
    "nen",    "neng",  "ng",    "ni",    "nian",   "niang",  "niao",  "nie",   "nin",   "ning",
    "niu",    "nong",  "nou",   "nu",    "nuan",   "nun",    "nuo",   "nv",    "nve",   "o",
    "ou",     "pa",    "pai",   "pan",   "pang",   "pao",    "pei",   "pen",   "peng",  "pi",
    "pian",   "piao",  "pie",   "pin",   "ping",   "po",     "pou",   "pu",    "qi",    "qia",
    "qian",   "qiang", "qiao",  "qie",   "qin",    "qing",   "qiong", "qiu",   "qu",    "quan",
    "que",    "qun",   "ran",   "rang",  "rao",    "re",     "ren",   "reng",  "ri",    "rong",
    "rou",    "ru",    "rua",   "ruan",  "rui",    "run",    "ruo",   "sa",    "sai",   "san",
    "sang",   "sao",   "se",    "sen",   "seng",   "sha",    "shai",  "shan",  "shang", "shao",
    "she",    "shei",  "shen",  "sheng", "shi",    "shou",   "shu",   "shua",  "shuai", "shuan",
    "shuang", "shui",  "shun",  "shuo",  "si",     "song",   "sou",   "su",    "suan",  "sui",
    "sun",    "suo",   "ta",    "tai",   "tan",    "tang",   "tao",   "te",    "tei",   "teng",
    "ti",     "tian",  "tiao",  "tie",   "ting",   "tong",   "tou",   "tu",    "tuan",  "tui",
    "tun",    "tuo",   "wa",    "wai",   "wan",    "wang",   "wei",   "wen",   "weng",  "wo",
    "wu",     "xi",    "xia",   "xian",  "xiang",  "xiao",   "xie",   "xin",   "xing",  "xiong",
    "xiu",    "xu",    "xuan",  "xue",   "xun",    "ya",     "yan",   "yang",  "yao",   "ye",
    "yi",     "yin",   "ying",  "yo",    "yong",   "you",    "yu",    "yuan",  "yue",   "yun",
    "za",     "zai",   "zan",   "zang",  "zao",    "ze",     "zei",   "zen",   "zeng",  "zha",
    "zhai",   "zhan",  "zhang", "zhao",  "zhe",    "zhei",   "zhen",  "zheng", "zhi",   "zhong",
    "zhou",   "zhu",   "zhua",  "zhuai", "zhuan",  "zhuang", "zhui",  "zhun",  "zhuo",  "zi",
    "zong",   "zou",   "zu",    "zuan",  "zui",    "zun",    "zuo",   "ê",
};

}  // namespace

// std::binary_search needs the table in string_view's byte order. That is why "ê", whose UTF-8
// lead byte is above every ASCII letter, comes last. The search is exact and case-sensitive, so
// "Hang" or "nü" is not found, as the table spells ü as "v".
bool is_pinyin_base(std::string_view base) {
    return std::binary_search(BASES.begin(), BASES.end(), base);
}

int tone_of(std::string_view syllable) {
    // An empty syllable has no tone.
    if (syllable.empty()) return 0;
    std::size_t end = syllable.size();
    // An "r" right after a tone digit is stepped over, so "dian3r" reads its digit at index 4 and
    // gives 3. A lone "r" keeps end at 1 and gives 0.
    if (syllable[end - 1] == 'r' && end >= 2 && syllable[end - 2] >= '1' &&
        syllable[end - 2] <= '5')
        --end;  // "dian3r"
    const char digit = syllable[end - 1];
    // Anything other than 1-5 at that place gives 0: "hang" -> 0, "hang6" -> 0.
    return digit >= '1' && digit <= '5' ? digit - '0' : 0;
}

bool is_pinyin_syllable(std::string_view syllable) {
    // Fewer than two characters leave no room for both a base and a digit, so "" and "2" fail.
    if (syllable.size() < 2) return false;
    const char digit = syllable.back();
    // The digit must be last, so an erhua form such as "dian3r" is refused here even though
    // tone_of reads it.
    if (digit < '1' || digit > '5') return false;
    // "nv3" -> base "nv", found; "hang5" -> base "hang", found, with 5 as the neutral tone.
    return is_pinyin_base(syllable.substr(0, syllable.size() - 1));
}

}  // namespace vokalin::reading
